#include "app/MainContentComponent.h"

#include "app/ReadmeLocation.h"
#include "scenes/UserDialogs.h"

namespace tarnwell
{

MainContentComponent::MainContentComponent (juce::File applicationDataFolder, bool openAudioDevice)
{
    processor = std::make_unique<Processor>();
    presets = std::make_unique<PresetLibrary>();
    presets->load (applicationDataFolder);
    setSize (layoutWidth, layoutHeight);
    settings = std::make_unique<AppSettings> (PresetLibrary::dataFolderFor (applicationDataFolder));
    audioEngine = std::make_unique<AudioEngine> (openAudioDevice);
    createMainScene (applicationDataFolder);
    setScale (settings->getWindowScale());
    resized();
}

void MainContentComponent::createMainScene (const juce::File& applicationDataFolder)
{
    mainScene = std::make_unique<MainScene>();
    mainScene->setProcessor (processor.get());
    mainScene->setPresetLibrary (presets.get());
    mainScene->loadOutputSettings (PresetLibrary::dataFolderFor (applicationDataFolder));
    mainScene->setBounds (0, 0, layoutWidth, layoutHeight);
    mainScene->refreshPresetList (0);
    addAndMakeVisible (*mainScene);
    auto& options = mainScene->getOptionsScene();
    options.attachAudioEngine (audioEngine.get());
    options.setReadme (ReadmeLocation::forThisProgram());
    options.getScaleChoice().onChosen = [this] (float scale) { setScale (scale); };
    audioEngine->setPlayer (&mainScene->getPlayerComponent());
    // Boxes and file choosers opened from the scene take its scale.
    UserDialogs::setParentComponent (mainScene.get());
}

MainContentComponent::~MainContentComponent()
{
    // The engine goes first, so the audio thread stops before the player and the
    // buffers it reads; the device selector lets go of the engine's device
    // manager before that. The processor then stops a running job and waits for it;
    // the job is asked to stop first, so that it winds down while the engine closes.
    processor->cancelJob();
    if (UserDialogs::getParentComponent() == mainScene.get())
        UserDialogs::setParentComponent (nullptr);
    mainScene->getOptionsScene().detachAudioEngine();
    audioEngine.reset();
    processor.reset();
    mainScene.reset();
    presets.reset();
    settings.reset();
}

void MainContentComponent::prepareToPlay (int, double) {}

void MainContentComponent::releaseResources() {}

void MainContentComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();
}

void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
}

void MainContentComponent::setScale (float scale)
{
    scale = AppSettings::limitScale (scale);
    setSize (juce::roundToInt ((float) layoutWidth * scale), juce::roundToInt ((float) layoutHeight * scale));
}

float MainContentComponent::getScale() const
{
    return juce::jmin ((float) getWidth() / (float) layoutWidth, (float) getHeight() / (float) layoutHeight);
}

void MainContentComponent::resized()
{
    if (mainScene == nullptr)
        return;

    // The scene keeps its layout; the transform draws it, and the pictures, at the window's size.
    const auto scale = AppSettings::limitScale (getScale());
    mainScene->setTransform (juce::AffineTransform::scale (scale));
    mainScene->getSourceView().setPixelScale (scale);
    mainScene->getProcessedView().setPixelScale (scale);
    mainScene->getOptionsScene().getScaleChoice().showScale (scale);
    settings->setWindowScale (scale);
}

} // namespace tarnwell

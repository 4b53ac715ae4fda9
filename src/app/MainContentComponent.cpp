#include "app/MainContentComponent.h"

#include "app/ReadmeLocation.h"

namespace tarnwell
{

MainContentComponent::MainContentComponent (juce::File applicationDataFolder, bool openAudioDevice)
{
    processor = std::make_unique<Processor>();
    presets = std::make_unique<PresetLibrary>();
    presets->load (applicationDataFolder);
    setSize (800, 400);
    settings = std::make_unique<AppSettings>();
    audioEngine = std::make_unique<AudioEngine> (openAudioDevice);
    createMainScene (applicationDataFolder);
}

void MainContentComponent::createMainScene (const juce::File& applicationDataFolder)
{
    mainScene = std::make_unique<MainScene>();
    mainScene->setProcessor (processor.get());
    mainScene->setPresetLibrary (presets.get());
    mainScene->loadOutputSettings (PresetLibrary::dataFolderFor (applicationDataFolder));
    mainScene->setBounds (getLocalBounds());
    mainScene->refreshPresetList (0);
    addAndMakeVisible (*mainScene);
    mainScene->getOptionsScene().attachAudioEngine (audioEngine.get());
    mainScene->getOptionsScene().setReadme (ReadmeLocation::forThisProgram());
    audioEngine->setPlayer (&mainScene->getPlayerComponent());
}

MainContentComponent::~MainContentComponent()
{
    // The engine goes first, so the audio thread stops before the player and the
    // buffers it reads; the device selector lets go of the engine's device
    // manager before that. The processor then stops a running job and waits for it;
    // the job is asked to stop first, so that it winds down while the engine closes.
    processor->cancelJob();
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

void MainContentComponent::resized() {}

} // namespace tarnwell

#include "playback/PlayerComponent.h"

#include "playback/AudioEngine.h"

#include <cmath>

namespace tarnwell
{

PlayerComponent::PlayerComponent (PlayerHost* playerHost)
    : host (playerHost)
{
    createVolumeKnob();
    createPlayButton();
    createSourceButtons();
    transport.setMatching (true);
}

PlayerComponent::~PlayerComponent()
{
    if (auto* attachedEngine = engine.load())
        attachedEngine->setPlayer (nullptr);

    volumeKnob->listener = nullptr;
    playButton->listener = nullptr;
    sourceButton->listener = nullptr;
    processedButton->listener = nullptr;
}

void PlayerComponent::createVolumeKnob()
{
    volumeKnob = std::make_unique<TWKnob> (0.6f);
    addAndMakeVisible (*volumeKnob);
    volumeKnob->knobName = "Volume";
    volumeKnob->parameterIndex = 1;
    volumeKnob->rimColour = juce::Colour (0xF0000000);
    volumeKnob->minimum = 0.0f;
    volumeKnob->maximum = 1.0f;
    volumeKnob->interval = 0.001f;
    volumeKnob->defaultValue = 1.0f;
    volumeKnob->setValueInRange (1.0f);
    volumeKnob->setBounds (45, 0, 25, 25);
    volumeKnob->listener = this;
}

void PlayerComponent::createPlayButton()
{
    playButton = std::make_unique<TWButton>();
    addAndMakeVisible (*playButton);
    playButton->text = "PLAY";
    playButton->normalBorder = juce::Colour (0xFF228844);
    playButton->normalBackground = juce::Colour (0xFF114422);
    playButton->hoverText = juce::Colour (0xFFFFFFFF);
    playButton->hoverBackground = juce::Colour (0xFF228844);
    playButton->selectedBackground = juce::Colour (0xFF44FF44);
    playButton->selectedBorder = juce::Colour (0xFF44FF44);
    playButton->selected = false;
    playButton->setBounds (0, 0, 40, 25);
    playButton->listener = this;
    playButton->setEnabled (false);
    playButton->refreshColours();
}

void PlayerComponent::createSourceButtons()
{
    const juce::Colour sourceAccent ((juce::uint8) 36, (juce::uint8) 51, (juce::uint8) 187,
                                     (juce::uint8) 242);
    sourceButton = std::make_unique<TWButton>();
    addAndMakeVisible (*sourceButton);
    sourceButton->text = "A";
    sourceButton->normalBorder = sourceAccent;
    sourceButton->hoverBackground = sourceAccent;
    sourceButton->normalBackground = juce::Colour (0xFF111144);
    sourceButton->selectedBackground = juce::Colour (0xFF2288FF);
    sourceButton->hoverText = juce::Colour (0xFFFFFFFF);
    sourceButton->selected = false;
    sourceButton->setBounds (75, 0, 25, 25);
    sourceButton->listener = this;
    sourceButton->setEnabled (false);
    sourceButton->borderThickness = 0.0f;
    sourceButton->refreshColours();

    const juce::Colour processedAccent ((juce::uint8) 187, (juce::uint8) 34, (juce::uint8) 34);
    processedButton = std::make_unique<TWButton>();
    addAndMakeVisible (*processedButton);
    processedButton->text = "B";
    processedButton->normalBorder = processedAccent;
    processedButton->hoverBackground = processedAccent;
    processedButton->normalBackground = juce::Colour (0xFF441111);
    processedButton->selectedBackground = juce::Colour (0xFFFF4444);
    processedButton->hoverText = juce::Colour (0xFFFFFFFF);
    processedButton->selected = false;
    processedButton->borderThickness = 0.0f;
    processedButton->setBounds (105, 0, 25, 25);
    processedButton->listener = this;
    processedButton->setEnabled (false);
    processedButton->refreshColours();
}

void PlayerComponent::setProcessor (Processor* newProcessor)
{
    transport.setProcessor (newProcessor);
}

void PlayerComponent::setEngine (AudioEngine* newEngine)
{
    engine.store (newEngine);
}

void PlayerComponent::setCurrentBuffer (AudioBufferPtr buffer)
{
    const auto* currentProcessor = transport.getProcessor();
    const bool processed =
        buffer != nullptr && currentProcessor != nullptr && buffer == currentProcessor->getProcessedBuffer();
    transport.setCurrentBuffer (std::move (buffer), processed ? PlaybackTransport::Side::processed
                                                              : PlaybackTransport::Side::source);
}

void PlayerComponent::setMeasuredLoudness (std::optional<double> sourceLufs,
                                           std::optional<double> processedLufs)
{
    loudnessMatch = LoudnessMatch::between (sourceLufs, processedLufs);
    transport.setMatchGain (PlaybackTransport::Side::source, loudnessMatch.sourceGain());
    transport.setMatchGain (PlaybackTransport::Side::processed, loudnessMatch.processedGain());
}

void PlayerComponent::renderNextBlock (float* const* outputs, int numOutputs, int numSamples)
{
    const auto* attachedEngine = engine.load();
    transport.renderNextBlock (outputs, numOutputs, numSamples,
                               attachedEngine != nullptr ? attachedEngine->getDeviceSampleRate() : 0.0);
}

//==============================================================================
void PlayerComponent::setButtonSelected (TWButton& button, bool shouldBeSelected)
{
    button.selected = shouldBeSelected;
    button.refreshColours();
}

void PlayerComponent::setButtonEnabled (TWButton& button, bool shouldBeEnabled)
{
    button.setEnabled (shouldBeEnabled);
    button.refreshColours();
}

void PlayerComponent::highlightSourceButton (TWButton* button)
{
    setButtonSelected (*processedButton, button == processedButton.get());
    setButtonSelected (*sourceButton, button == sourceButton.get());
}

void PlayerComponent::enableButtons (bool enableProcessed, bool enablePlay)
{
    setButtonEnabled (*sourceButton, true);
    if (enableProcessed)
        setButtonEnabled (*processedButton, true);
    if (enablePlay)
        setButtonEnabled (*playButton, true);
}

void PlayerComponent::pause()
{
    setButtonSelected (*playButton, false);
    transport.setPlayState (PlayState::Paused);
}

void PlayerComponent::play()
{
    setButtonSelected (*playButton, true);
    transport.setPlayState (PlayState::Playing);
}

void PlayerComponent::setPlayButtonLit (bool lit)
{
    setButtonSelected (*playButton, lit);
}

void PlayerComponent::togglePlayback()
{
    if (transport.getPlayState() == PlayState::Playing)
    {
        pause();
        return;
    }

    if (transport.getCurrentBuffer() == nullptr && sourceButton->isEnabled())
    {
        if (auto source = processorBufferFor (*sourceButton))
        {
            highlightSourceButton (sourceButton.get());
            setCurrentBuffer (std::move (source));
            updateWaveformHighlight();
        }
    }

    if (transport.getCurrentBuffer() != nullptr)
        play();
}

void PlayerComponent::reset()
{
    transport.setPlayState (PlayState::Stopped);
    sourceButton->selected = false;
    setButtonEnabled (*sourceButton, false);
    processedButton->selected = false;
    setButtonEnabled (*processedButton, false);
    playButton->selected = false;
    setButtonEnabled (*playButton, false);
    setCurrentBuffer (nullptr);
    setPosition (0.0);
}

void PlayerComponent::stop()
{
    transport.setPlayState (PlayState::Stopped);
    setButtonSelected (*playButton, false);
}

void PlayerComponent::stopForProcessing()
{
    stop();
    switchOffProcessed();
}

void PlayerComponent::switchOffProcessed()
{
    const auto* currentProcessor = transport.getProcessor();
    const auto currentBuffer = transport.getCurrentBuffer();
    const bool playsSource =
        currentProcessor != nullptr && currentBuffer == currentProcessor->getSourceBuffer();

    if (currentBuffer != nullptr && !playsSource)
        setCurrentBuffer (nullptr);

    processedButton->selected = false;
    setButtonEnabled (*processedButton, false);
    updateWaveformHighlight();
}

void PlayerComponent::updateWaveformHighlight()
{
    if (host != nullptr)
        host->updateWaveformHighlight();
}

//==============================================================================
void PlayerComponent::knobValueChanged (TWKnob* knob)
{
    if (knob != volumeKnob.get())
        return;

    const auto value = knob->getValue();
    transport.setGain (value);

    if (host != nullptr)
        host->showFeedback ("Vol: " + juce::String (std::lround (value * 100.0)) + "%",
                            FeedbackCorner::TopRight);
}

void PlayerComponent::buttonClicked (TWButton* button)
{
    if (button == playButton.get())
        togglePlayback();
    else if (button == sourceButton.get())
        sourceButtonPressed (*sourceButton, *processedButton);
    else if (button == processedButton.get())
        sourceButtonPressed (*processedButton, *sourceButton);
}

void PlayerComponent::sourceButtonPressed (TWButton& pressed, TWButton& other)
{
    if (!pressed.isEnabled())
        return;

    setButtonSelected (other, false);
    setButtonSelected (pressed, true);
    setCurrentBuffer (processorBufferFor (pressed));
    updateWaveformHighlight();
}

AudioBufferPtr PlayerComponent::processorBufferFor (const TWButton& button) const
{
    const auto* currentProcessor = transport.getProcessor();
    if (currentProcessor == nullptr)
        return nullptr;

    return &button == processedButton.get() ? currentProcessor->getProcessedBuffer()
                                            : currentProcessor->getSourceBuffer();
}

} // namespace tarnwell

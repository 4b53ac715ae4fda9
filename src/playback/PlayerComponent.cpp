/*
 * Turns presses on the volume knob and the PLAY, A, B and R buttons into calls on the owned
 * PlaybackTransport, and maps A, B and R to the processor's source, processed and reference
 * playback buffers. The constructor builds the controls with this player as their listener and
 * turns loudness matching on. Each chosen buffer goes through setCurrentBuffer, which works out
 * its side so that the transport applies that side's match gain. Measured loudness becomes
 * per-side match gains through LoudnessMatch::among. The audio thread enters only through
 * renderNextBlock, which reads the engine pointer atomically to get the device rate.
 */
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
    createSideButtons();
    // Until setMeasuredLoudness is called the transport's match gains are all 1, so with matching
    // on each side still plays at the volume alone.
    transport.setMatching (true);
}

PlayerComponent::~PlayerComponent()
{
    if (auto* attachedEngine = engine.load())
        attachedEngine->setPlayer (nullptr);

    // The controls are members destroyed after this body, so their listeners are cleared first and
    // none is left pointing at this player during teardown.
    volumeKnob->listener = nullptr;
    playButton->listener = nullptr;
    sourceButton->listener = nullptr;
    processedButton->listener = nullptr;
    referenceButton->listener = nullptr;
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
    // The listener is attached only below, so this initial value does not reach knobValueChanged;
    // the transport's gain also starts at 1, so knob and gain agree.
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
    // PLAY stays disabled until enableButtons is asked to enable it.
    playButton->setEnabled (false);
    playButton->refreshColours();
}

std::unique_ptr<TWButton> PlayerComponent::makeSideButton (const char* text, juce::Colour accent,
                                                           juce::Colour normal, juce::Colour selected, int x)
{
    auto button = std::make_unique<TWButton>();
    addAndMakeVisible (*button);
    button->text = text;
    button->normalBorder = accent;
    button->hoverBackground = accent;
    button->normalBackground = normal;
    button->selectedBackground = selected;
    button->hoverText = juce::Colour (0xFFFFFFFF);
    button->selected = false;
    button->borderThickness = 0.0f;
    button->setBounds (x, 0, 25, 25);
    button->listener = this;
    button->setEnabled (false);
    button->refreshColours();
    return button;
}

void PlayerComponent::createSideButtons()
{
    // The side buttons sit 30 pixels apart at x = 75, 105 and 135, each 25 wide, right of the
    // volume knob at 45..70.
    sourceButton = makeSideButton (
        "A", juce::Colour ((juce::uint8) 36, (juce::uint8) 51, (juce::uint8) 187, (juce::uint8) 242),
        juce::Colour (0xFF111144), juce::Colour (0xFF2288FF), 75);
    processedButton =
        makeSideButton ("B", juce::Colour ((juce::uint8) 187, (juce::uint8) 34, (juce::uint8) 34),
                        juce::Colour (0xFF441111), juce::Colour (0xFFFF4444), 105);
    referenceButton =
        makeSideButton ("R", juce::Colour ((juce::uint8) 34, (juce::uint8) 153, (juce::uint8) 68),
                        juce::Colour (0xFF114422), juce::Colour (0xFF44CC66), 135);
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
    // Sides are told apart by pointer identity: the processed buffer is B, the reference's
    // playback buffer is R, and anything else, a null buffer or a missing processor included, is
    // A.
    const auto* currentProcessor = transport.getProcessor();
    auto side = PlaybackTransport::Side::source;
    if (buffer != nullptr && currentProcessor != nullptr)
    {
        const auto reference = currentProcessor->getReference();
        if (buffer == currentProcessor->getProcessedBuffer())
            side = PlaybackTransport::Side::processed;
        else if (reference != nullptr && buffer == reference->playback)
            side = PlaybackTransport::Side::reference;
    }
    transport.setCurrentBuffer (std::move (buffer), side);
}

void PlayerComponent::setMeasuredLoudness (std::optional<double> sourceLufs,
                                           std::optional<double> processedLufs,
                                           std::optional<double> referenceLufs)
{
    // Following LoudnessMatch's rule, source at -14 LUFS and processed at -10 LUFS give B -4 dB, a
    // linear gain of about 0.631, while A keeps 1.
    loudnessMatch = LoudnessMatch::among (sourceLufs, processedLufs, referenceLufs);
    transport.setMatchGain (PlaybackTransport::Side::source, loudnessMatch.sourceGain());
    transport.setMatchGain (PlaybackTransport::Side::processed, loudnessMatch.processedGain());
    transport.setMatchGain (PlaybackTransport::Side::reference, loudnessMatch.referenceGain());
}

void PlayerComponent::updateReference()
{
    const auto* currentProcessor = transport.getProcessor();
    // R can be chosen only while the processor holds a reference.
    const bool available = currentProcessor != nullptr && currentProcessor->getReference() != nullptr;
    setButtonEnabled (*referenceButton, available);

    if (!referenceButton->selected)
        return;
    // R is unselected before the buffer is dropped, so once the reference is cleared nothing plays
    // and no button is lit.
    if (!available)
        setButtonSelected (*referenceButton, false);
    setCurrentBuffer (available ? processorBufferFor (*referenceButton) : nullptr);
    updateWaveformHighlight();
}

void PlayerComponent::renderNextBlock (float* const* outputs, int numOutputs, int numSamples)
{
    const auto* attachedEngine = engine.load();
    // With no engine the rate is 0, and the transport then plays the buffer sample for sample.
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
    // A null or unknown button darkens all three.
    setButtonSelected (*processedButton, button == processedButton.get());
    setButtonSelected (*sourceButton, button == sourceButton.get());
    setButtonSelected (*referenceButton, button == referenceButton.get());
}

void PlayerComponent::enableButtons (bool enableProcessed, bool enablePlay)
{
    // A is always enabled here; B and PLAY are only ever switched on by this method, never off.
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

    // Only an attached engine that reports a missing device blocks playing; with no engine at all,
    // playback goes ahead.
    if (const auto* attachedEngine = engine.load();
        attachedEngine != nullptr && attachedEngine->isMissingOutputDevice())
    {
        if (onNoOutputDevice)
            onNoOutputDevice();
        return;
    }

    // With nothing chosen yet, A is picked, but only when it is enabled and the processor has a
    // source buffer; otherwise the check below plays nothing and PLAY stays dark.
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
    // The selected flags are set directly because setButtonEnabled refreshes the colours right
    // after, so each button is redrawn once.
    sourceButton->selected = false;
    setButtonEnabled (*sourceButton, false);
    processedButton->selected = false;
    setButtonEnabled (*processedButton, false);
    playButton->selected = false;
    setButtonEnabled (*playButton, false);
    setButtonSelected (*referenceButton, false);
    // Dropping the buffer retires the current version in the transport; the position is then reset
    // so the next buffer starts from 0.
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
    // The source buffer and the reference keep playing; the processed buffer, or any other one, is
    // let go because the result it holds is about to be replaced.
    const bool playsSource =
        currentProcessor != nullptr && currentBuffer == currentProcessor->getSourceBuffer();
    const bool playsReference =
        currentBuffer != nullptr && transport.getCurrentSide() == PlaybackTransport::Side::reference;

    if (currentBuffer != nullptr && !playsSource && !playsReference)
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

    // The volume shows as a rounded percentage: 0.6 reads "Vol: 60%".
    if (host != nullptr)
        host->showFeedback ("Vol: " + juce::String (std::lround (value * 100.0)) + "%",
                            FeedbackCorner::TopRight);
}

void PlayerComponent::buttonClicked (TWButton* button)
{
    if (button == playButton.get())
        togglePlayback();
    else if (button == sourceButton.get() || button == processedButton.get() ||
             button == referenceButton.get())
        sourceButtonPressed (*button);
}

void PlayerComponent::sourceButtonPressed (TWButton& pressed)
{
    // A press on a disabled side button changes neither the highlight nor the buffer.
    if (!pressed.isEnabled())
        return;

    highlightSourceButton (&pressed);
    setCurrentBuffer (processorBufferFor (pressed));
    updateWaveformHighlight();
}

AudioBufferPtr PlayerComponent::processorBufferFor (const TWButton& button) const
{
    const auto* currentProcessor = transport.getProcessor();
    if (currentProcessor == nullptr)
        return nullptr;

    // R maps to the reference's playback buffer, or null without a reference; B maps to the
    // processed buffer, and every other button to the source.
    if (&button == referenceButton.get())
    {
        const auto reference = currentProcessor->getReference();
        return reference != nullptr ? reference->playback : nullptr;
    }
    return &button == processedButton.get() ? currentProcessor->getProcessedBuffer()
                                            : currentProcessor->getSourceBuffer();
}

} // namespace tarnwell

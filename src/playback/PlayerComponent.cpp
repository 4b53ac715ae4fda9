#include "playback/PlayerComponent.h"

#include "playback/AudioEngine.h"
#include "playback/BlockRenderer.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

PlayerComponent::PlayerComponent (PlayerHost* playerHost)
    : host (playerHost)
{
    createVolumeKnob();
    createPlayButton();
    createSourceButtons();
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
    processor.store (newProcessor);
}

void PlayerComponent::setEngine (AudioEngine* newEngine)
{
    engine.store (newEngine);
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
    playState.store (PlayState::Paused);
}

void PlayerComponent::play()
{
    setButtonSelected (*playButton, true);
    playState.store (PlayState::Playing);
}

void PlayerComponent::setPlayButtonLit (bool lit)
{
    setButtonSelected (*playButton, lit);
}

void PlayerComponent::togglePlayback()
{
    if (playState.load() == PlayState::Playing)
    {
        pause();
        return;
    }

    if (currentBuffer == nullptr && sourceButton->isEnabled())
    {
        if (auto source = processorBufferFor (*sourceButton))
        {
            highlightSourceButton (sourceButton.get());
            setCurrentBuffer (std::move (source));
            updateWaveformHighlight();
        }
    }

    if (currentBuffer != nullptr)
        play();
}

void PlayerComponent::reset()
{
    playState.store (PlayState::Stopped);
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
    playState.store (PlayState::Stopped);
    setButtonSelected (*playButton, false);
}

void PlayerComponent::stopForProcessing()
{
    stop();
    switchOffProcessed();
}

void PlayerComponent::switchOffProcessed()
{
    const auto* currentProcessor = processor.load();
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
void PlayerComponent::setCurrentBuffer (AudioBufferPtr buffer)
{
    if (buffer == currentBuffer)
        return;

    auto previous = std::exchange (currentBuffer, std::move (buffer));
    playedBuffer.store (currentBuffer.get());
    retire (std::move (previous));
    releaseRetiredBuffers();
}

void PlayerComponent::retire (AudioBufferPtr buffer)
{
    if (buffer == nullptr)
        return;

    // Read after the new pointer was published: an even count means no block is
    // in progress, and every later block sees the new pointer.
    const auto sequence = renderSequence.load();
    if (sequence % 2 != 0)
        retiredBuffers.push_back ({std::move (buffer), sequence});
}

void PlayerComponent::releaseRetiredBuffers()
{
    const auto sequence = renderSequence.load();
    std::erase_if (retiredBuffers,
                   [sequence] (const RetiredBuffer& retired) { return retired.renderSequence != sequence; });
}

void PlayerComponent::setPosition (double newPosition)
{
    position.store (std::max (0.0, newPosition));
}

void PlayerComponent::seek (double newPosition)
{
    setPosition (newPosition);
    blockCounter.fetch_add (1);
}

void PlayerComponent::setLoopRange (double start, double end)
{
    loopRange = {true, start, end};
    sharedLoopRange.store (loopRange);
}

void PlayerComponent::setLoopSelection (bool shouldLoop)
{
    loopRange.enabled = shouldLoop;
    sharedLoopRange.store (loopRange);
}

bool PlayerComponent::hasNewBlock()
{
    releaseRetiredBuffers();

    const auto current = blockCounter.load();
    const bool changed = current != lastSeenBlockCounter;
    lastSeenBlockCounter = current;
    return changed;
}

//==============================================================================
double PlayerComponent::playbackRatio() const
{
    const auto* currentProcessor = processor.load();
    const auto* currentEngine = engine.load();

    if (currentProcessor == nullptr || currentEngine == nullptr)
        return 1.0;

    return currentProcessor->sampleRate.load() / currentEngine->getDeviceSampleRate();
}

void PlayerComponent::renderNextBlock (float* const* outputs, int numOutputs, int numSamples)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    renderSequence.fetch_add (1);

    const auto* buffer = playedBuffer.load();
    auto startPosition = position.load();
    auto blockPosition = std::max (0.0, startPosition);

    if (buffer != nullptr)
        blockPosition =
            BlockRenderer::foldIntoLoop (blockPosition, sharedLoopRange.load(), buffer->getNumSamples());

    if (buffer != nullptr && playState.load() == PlayState::Playing)
    {
        const auto ratio = playbackRatio();
        const bool ended = BlockRenderer::render (*buffer, blockPosition, ratio, gain.load(), outputs,
                                                  numOutputs, numSamples);

        if (playState.load() == PlayState::Playing)
        {
            blockCounter.fetch_add (1);
            blockPosition = BlockRenderer::nextPosition (blockPosition, ended, numSamples, ratio);
        }
    }

    if (insideBlockHook)
        insideBlockHook();

    // A seek made on the message thread during this block wins over the advance.
    if (blockPosition != startPosition)
        position.compare_exchange_strong (startPosition, blockPosition);

    renderSequence.fetch_add (1);
}

//==============================================================================
void PlayerComponent::knobValueChanged (TWKnob* knob)
{
    if (knob != volumeKnob.get())
        return;

    const auto value = knob->getValue();
    gain.store (value);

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
    const auto* currentProcessor = processor.load();
    if (currentProcessor == nullptr)
        return nullptr;

    return &button == processedButton.get() ? currentProcessor->getProcessedBuffer()
                                            : currentProcessor->getSourceBuffer();
}

} // namespace tarnwell

#pragma once

#include "controls/TWButton.h"
#include "controls/TWKnob.h"
#include "dsp/Processor.h"
#include "playback/LoopRange.h"
#include "playback/PlayState.h"
#include "playback/PlayerHost.h"
#include "playback/SharedLoopRange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwell
{

class AudioEngine;

/** The strip with PLAY, the volume knob and the A and B buttons. It holds what
    the audio thread plays: the buffer, the position, the loop range, the gain and
    the play state, and renders each block for the engine.

    Everything but renderNextBlock runs on the message thread. What the audio
    thread reads is published through atomics; the buffer it plays is kept alive
    here, and a buffer that is replaced is released on the message thread only
    once the audio thread can no longer be reading it. */
class PlayerComponent final : public juce::Component, public TWKnobListener, public TWButtonListener
{
public:
    /** host shows the feedback texts and the waveform highlighting; it may be null. */
    explicit PlayerComponent (PlayerHost* host = nullptr);

    /** Detaches from the engine first, so no block is rendered from a player that is going. */
    ~PlayerComponent() override;

    /** The processor whose buffers A and B play. Message thread. */
    void setProcessor (Processor* newProcessor);

    /** Set by AudioEngine::setPlayer, which is how the two are wired. Message thread. */
    void setEngine (AudioEngine* newEngine);

    //==============================================================================
    // Buttons, as the main scene drives them.

    /** Lights A or B, whichever button is given, and darkens the other. */
    void highlightSourceButton (TWButton* button);

    /** Enables A, and B and PLAY as asked. */
    void enableButtons (bool enableProcessed, bool enablePlay);

    void pause();
    void play();
    void setPlayButtonLit (bool lit);

    /** The PLAY press, also used for the space bar: pauses while playing, otherwise
        plays, choosing A first when nothing is chosen yet. */
    void togglePlayback();

    /** Stops, disables the buttons and forgets the buffer and position; done before every load. */
    void reset();

    /** Stops playback where it is: PLAY goes dark, the chosen version stays. */
    void stop();

    /** Stops and switches B off, as a processing job is about to replace the
        processed buffer, so that the next PLAY takes the source until the new
        result is shown. */
    void stopForProcessing();

    /** Lets go of the processed buffer if it is the one chosen, and unselects and
        disables B: the result it stood for is gone. */
    void switchOffProcessed();

    TWButton& getPlayButton() { return *playButton; }
    TWButton& getSourceButton() { return *sourceButton; }
    TWButton& getProcessedButton() { return *processedButton; }
    TWKnob& getVolumeKnob() { return *volumeKnob; }

    //==============================================================================
    // Playback state.

    /** Any thread. */
    PlayState getPlayState() const { return playState.load(); }

    AudioBufferPtr getCurrentBuffer() const { return currentBuffer; }

    /** Plays buffer from the next block on, at the same position. */
    void setCurrentBuffer (AudioBufferPtr buffer);

    /** In samples of the current buffer. Any thread. */
    double getPosition() const { return position.load(); }

    /** Moves the play position (clamped to be at least 0). */
    void setPosition (double newPosition);

    /** Moves the play position and counts a block, so that the playheads follow at once. */
    void seek (double newPosition);

    /** Loops playback inside start..end, fractions of the buffer. */
    void setLoopRange (double start, double end);

    /** Turns looping on or off, keeping the range. */
    void setLoopSelection (bool shouldLoop);

    LoopRange getLoopRange() const { return loopRange; }

    /** Any thread. */
    float getGain() const { return gain.load(); }

    /** Blocks rendered while playing, plus the seeks. Any thread. */
    int getBlockCounter() const { return blockCounter.load(); }

    /** Whether a block was rendered (or a seek made) since the previous call. Also
        releases the buffers the audio thread has let go of. */
    bool hasNewBlock();

    //==============================================================================
    /** Renders one block into the device's outputs. Audio thread, called by the engine only. */
    void renderNextBlock (float* const* outputs, int numOutputs, int numSamples);

    /** If set, called inside every block, after the block has read the play
        position and before it moves it on: where a test lands a seek in the middle
        of a block. Set and cleared only while no block is being rendered. */
    void setInsideBlockHook (std::function<void()> hook) { insideBlockHook = std::move (hook); }

    void knobValueChanged (TWKnob* knob) override;
    void buttonClicked (TWButton* button) override;
    void paint (juce::Graphics&) override {}
    void resized() override {}

private:
    struct RetiredBuffer
    {
        AudioBufferPtr buffer;
        std::uint64_t renderSequence;
    };

    void createVolumeKnob();
    void createPlayButton();
    void createSourceButtons();

    void sourceButtonPressed (TWButton& pressed, TWButton& other);
    AudioBufferPtr processorBufferFor (const TWButton& button) const;
    void setButtonSelected (TWButton& button, bool shouldBeSelected);
    void setButtonEnabled (TWButton& button, bool shouldBeEnabled);
    void updateWaveformHighlight();

    void retire (AudioBufferPtr buffer);
    void releaseRetiredBuffers();

    /** Source rate over device rate. Audio thread. */
    double playbackRatio() const;

    PlayerHost* host;

    std::unique_ptr<TWKnob> volumeKnob;
    std::atomic<Processor*> processor{nullptr};
    std::unique_ptr<TWButton> playButton;
    std::unique_ptr<TWButton> sourceButton;
    std::unique_ptr<TWButton> processedButton;

    std::atomic<PlayState> playState{PlayState::Stopped};

    // The message thread's reference keeps the played buffer alive; the audio
    // thread sees only the pointer.
    AudioBufferPtr currentBuffer;
    std::atomic<const juce::AudioBuffer<float>*> playedBuffer{nullptr};

    LoopRange loopRange;
    SharedLoopRange sharedLoopRange;

    std::atomic<int> blockCounter{0};
    int lastSeenBlockCounter = 0;
    std::atomic<float> gain{1.0f};
    std::atomic<double> position{0.0};
    std::atomic<AudioEngine*> engine{nullptr};

    // Odd while the audio thread renders a block; buffers replaced meanwhile wait
    // in retiredBuffers until the block is over.
    std::atomic<std::uint64_t> renderSequence{0};
    std::vector<RetiredBuffer> retiredBuffers;

    std::function<void()> insideBlockHook;

    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
                   std::atomic<std::uint64_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerComponent)
};

} // namespace tarnwell

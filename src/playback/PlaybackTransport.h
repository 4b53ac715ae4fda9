#pragma once

// Headless on purpose: the transport is what the audio thread plays, and it
// builds and tests without the GUI modules, so nothing here may include one.
#include "common/AudioBufferPtr.h"
#include "playback/LoopRange.h"
#include "playback/PlayState.h"
#include "playback/SharedLoopRange.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarnwell
{

class Processor;

/** What the audio thread plays: the buffer, the position, the loop range, the
    gain and the play state; it renders each block for the engine.

    Everything but renderNextBlock runs on the message thread. What the audio
    thread reads is published through atomics; the buffer it plays is kept alive
    here, and a buffer that is replaced is released on the message thread only
    once the audio thread can no longer be reading it. */
class PlaybackTransport final
{
public:
    PlaybackTransport() = default;

    /** The processor whose sample rate the played buffers have. Message thread. */
    void setProcessor (Processor* newProcessor) { processor.store (newProcessor); }
    Processor* getProcessor() const { return processor.load(); }

    /** Any thread. */
    PlayState getPlayState() const { return playState.load(); }
    void setPlayState (PlayState newState) { playState.store (newState); }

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
    void setGain (float newGain) { gain.store (newGain); }

    /** Blocks rendered while playing, plus the seeks. Any thread. */
    int getBlockCounter() const { return blockCounter.load(); }

    /** Whether a block was rendered (or a seek made) since the previous call. Also
        releases the buffers the audio thread has let go of. */
    bool hasNewBlock();

    /** How many replaced buffers still wait for the audio thread to leave its block. */
    size_t getNumRetiredBuffers() const { return retiredBuffers.size(); }

    /** Renders one block into the device's outputs, which play at deviceSampleRate;
        without a processor, or with a rate of 0 (no device known), the buffer plays
        sample for sample. Audio thread only. */
    void renderNextBlock (float* const* outputs, int numOutputs, int numSamples, double deviceSampleRate);

    /** If set, called inside every block, after the block has read the play
        position and before it moves it on: where a test lands a seek in the middle
        of a block. Set and cleared only while no block is being rendered. */
    void setInsideBlockHook (std::function<void()> hook) { insideBlockHook = std::move (hook); }

private:
    struct RetiredBuffer
    {
        AudioBufferPtr buffer;
        std::uint64_t renderSequence;
    };

    void retire (AudioBufferPtr buffer);
    void releaseRetiredBuffers();

    /** Source rate over device rate. Audio thread. */
    double playbackRatio (double deviceSampleRate) const;

    std::atomic<Processor*> processor{nullptr};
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

    // Odd while the audio thread renders a block; buffers replaced meanwhile wait
    // in retiredBuffers until the block is over.
    std::atomic<std::uint64_t> renderSequence{0};
    std::vector<RetiredBuffer> retiredBuffers;

    std::function<void()> insideBlockHook;

    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
                   std::atomic<std::uint64_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackTransport)
};

} // namespace tarnwell

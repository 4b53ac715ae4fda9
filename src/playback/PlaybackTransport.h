#pragma once

// Headless on purpose: the transport is what the audio thread plays, and it
// builds and tests without the GUI modules, so nothing here may include one.
#include "common/AudioBufferPtr.h"
#include "playback/Crossfade.h"
#include "playback/LoopRange.h"
#include "playback/PlayState.h"
#include "playback/SharedLoopRange.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwell
{

class Processor;

/** What the audio thread plays: the buffer, the position, the loop range, the
    gain and the play state; it renders each block for the engine.

    Everything but renderNextBlock runs on the message thread. What the audio
    thread reads is published through atomics; the buffer it plays is kept alive
    here, and a buffer that is replaced is released on the message thread only
    once the audio thread can no longer be reading it.

    Whatever changes what is heard while playing (the other version, a new
    buffer, a gain) is crossfaded over a few milliseconds, so that no change
    clicks; each version can be played at a gain of its own, which matches the
    loudness of the two. */
class PlaybackTransport final
{
public:
    /** Which version a buffer is: the loaded source (A), the processed result (B)
        or the reference (R), which has a length of its own. */
    enum class Side
    {
        source,
        processed,
        reference
    };

    /** Long enough not to click, short enough to be heard as a switch. */
    static constexpr double crossfadeSeconds = 0.005;

    PlaybackTransport() = default;

    /** The processor whose sample rate the played buffers have. Message thread. */
    void setProcessor (Processor* newProcessor) { processor.store (newProcessor); }
    Processor* getProcessor() const { return processor.load(); }

    /** Any thread. */
    PlayState getPlayState() const { return playState.load(); }
    void setPlayState (PlayState newState) { playState.store (newState); }

    AudioBufferPtr getCurrentBuffer() const { return current != nullptr ? current->buffer : nullptr; }

    /** Plays buffer, which is the given side, from the next block on, at the same
        position, crossfading from what played before. Going to or from the
        reference, a position past the new buffer's end starts it from 0; the
        version faded out goes on from where it was. */
    void setCurrentBuffer (AudioBufferPtr buffer, Side side = Side::source);

    Side getCurrentSide() const { return current != nullptr ? current->side : Side::source; }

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

    /** The gain (linear) a side plays at while loudness matching is on. Any thread. */
    float getMatchGain (Side side) const { return matchGains[index (side)].load(); }
    void setMatchGain (Side side, float newGain) { matchGains[index (side)].store (newGain); }

    /** With matching off both sides play at the volume alone, sample for sample. Any thread. */
    bool isMatching() const { return matching.load(); }
    void setMatching (bool shouldMatch) { matching.store (shouldMatch); }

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

    /** If set, called by setCurrentBuffer between publishing the new version and
        moving the position back to the start: where a test lands a block in the
        middle of a switch. Message thread. */
    void setSwitchHook (std::function<void()> hook) { switchHook = std::move (hook); }

private:
    /** A buffer as it was handed over, with its side; never changed once published. */
    struct PlayedVersion
    {
        AudioBufferPtr buffer;
        Side side;
    };

    using VersionPtr = std::shared_ptr<const PlayedVersion>;

    struct RetiredVersion
    {
        VersionPtr version;
        std::uint64_t renderSequence;
    };

    /** What the audio thread hears of one version: the version, its gain, and
        how far its position lies ahead of the block's (a version faded out after
        the position moved goes on from where it was). */
    struct Voice
    {
        const PlayedVersion* version = nullptr;
        float gain = 0.0f;
        double shift = 0.0;
    };

    static constexpr int scratchLength = 256;

    static size_t index (Side side) { return (size_t) side; }

    void retire (VersionPtr version);
    void releaseRetiredBuffers();
    bool isHeldByAudioThread (const PlayedVersion* version) const;

    /** The gain a version plays at now: the volume, times its side's match gain while matching. */
    float gainFor (const PlayedVersion& version) const;

    /** Chooses what this block plays, starting a crossfade when that changed. Audio thread. */
    void followChanges (const PlayedVersion* target, double blockPosition, double deviceSampleRate);

    /** Mixes the fading-out voice into the block's first samples. Audio thread. */
    void mixCrossfade (double blockPosition, double ratio, float* const* outputs, int numOutputs,
                       int numSamples);

    /** Source rate over device rate. Audio thread. */
    double playbackRatio (double deviceSampleRate) const;

    std::atomic<Processor*> processor{nullptr};
    std::atomic<PlayState> playState{PlayState::Stopped};

    // The message thread's reference keeps the played version alive; the audio
    // thread sees only the pointer.
    VersionPtr current;
    std::atomic<const PlayedVersion*> playedVersion{nullptr};

    // What the audio thread may still read besides playedVersion: the voice it
    // last played and the one it fades out. Published before each block ends.
    std::atomic<const PlayedVersion*> heldHeard{nullptr};
    std::atomic<const PlayedVersion*> heldFading{nullptr};

    std::array<std::atomic<float>, 3> matchGains{1.0f, 1.0f, 1.0f};
    std::atomic<bool> matching{false};

    // Audio thread only.
    Voice heard;
    Voice fadingOut;
    // Where the heard version would have gone on from, after the last block played.
    double heardEndPosition = 0.0;
    Crossfade crossfade;
    std::array<float, scratchLength> scratch{};

    LoopRange loopRange;
    SharedLoopRange sharedLoopRange;

    std::atomic<int> blockCounter{0};
    int lastSeenBlockCounter = 0;
    std::atomic<float> gain{1.0f};
    std::atomic<double> position{0.0};

    // Odd while the audio thread renders a block; buffers replaced meanwhile wait
    // in retiredBuffers until the block is over.
    std::atomic<std::uint64_t> renderSequence{0};
    std::vector<RetiredVersion> retiredBuffers;

    std::function<void()> insideBlockHook;
    std::function<void()> switchHook;

    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
                   std::atomic<std::uint64_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackTransport)
};

} // namespace tarnwell

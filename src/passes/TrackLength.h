#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

namespace tarnwell
{

/** How long a track may be, and how its frames are walked. Buffers count
    frames in 32 bits (JUCE's AudioBuffer), and the passes add to a track's
    length as they work: the mastering filter's taps, the true-peak limiter's
    edge and its chunks of 65536 frames, the pieces of a read or a write. The
    longest track keeps a headroom below INT_MAX that none of them reaches, so
    that no sum of a length and a step can overflow. */
class TrackLength final
{
public:
    /** What the longest track keeps below INT_MAX: more than any step added to a length. */
    static constexpr int headroom = 1 << 20;

    /** The most frames a source or a master may have. */
    static constexpr juce::int64 maxFrames = std::numeric_limits<int>::max() - headroom;

    /** Why a master of frames at sampleRate cannot be made (longer than
        maxFrames, with both lengths in hours), or Result::ok(). */
    static juce::Result checkMaster (juce::int64 frames, double sampleRate);

    /** Calls visit (first, count) for the pieces of at most pieceFrames frames
        that cover [0, length) in order, counting in 64 bits whatever the
        length. Stops when visit returns false; returns whether every piece was
        visited. */
    template <typename Visit>
    static bool forEachPiece (juce::int64 length, int pieceFrames, Visit&& visit)
    {
        for (juce::int64 first = 0; first < length; first += pieceFrames)
            if (!visit ((int) first, (int) std::min<juce::int64> (pieceFrames, length - first)))
                return false;
        return true;
    }

    /** The length of frames in hours at sampleRate, to one decimal. */
    static juce::String hours (juce::int64 frames, double sampleRate);
};

} // namespace tarnwell

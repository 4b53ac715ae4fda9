#pragma once

#include "playback/LoopRange.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnwell
{

/** The rule by which the player turns its buffer into output blocks: the buffer
    plays from a position in samples, resampled by linear interpolation (and 3 dB
    quieter) when its rate differs from the device's; past its end the block falls
    silent and the next one starts again at 0. Runs on the audio thread, so it
    allocates, locks and logs nothing. */
class BlockRenderer final
{
public:
    /** Divides the interpolated output, which is thus 3 dB below equal-rate playback. */
    static constexpr double interpolationDivisor = 1.414213562373095;

    /** The position a block starts from once the loop has been applied: past the
        loop's end it jumps to the start, before the start to the end. Audio thread. */
    static double foldIntoLoop (double position, const LoopRange& loop, int bufferLength);

    /** Adds one block of source, read from position on at ratio source samples per
        output sample, into outputs, which must hold silence. A mono source feeds
        every output; outputs beyond the source's channels repeat its channel 0.
        Returns whether the source's end was reached. Audio thread. */
    static bool render (const juce::AudioBuffer<float>& source, double position, double ratio, float gain,
                        float* const* outputs, int numOutputs, int blockLength);

    /** Writes what render writes into outputs[outputIndex] into output alone. Audio thread. */
    static bool renderOutput (const juce::AudioBuffer<float>& source, int outputIndex, double position,
                              double ratio, float gain, float* output, int blockLength);

    /** Where the block after one rendered from position starts. Audio thread. */
    static double nextPosition (double position, bool ended, int blockLength, double ratio);

private:
    static bool renderChannel (const float* source, double position, double ratio, float gain, double limit,
                               float* output, int blockLength);
};

} // namespace tarnwell

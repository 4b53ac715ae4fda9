#pragma once

#include "common/OutputSettings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarnwell
{

/** Turns float samples into integers of a word length: rounded to the nearest
    step (ties to even), with optional TPDF dither of plus or minus one step. Each channel has
    its own dither stream, seeded from the word length, rate, length, the
    sample-deciding output settings and the channel's index, never from a file
    name or container, so the same master gives the same integers in every
    format and from every caller. Exact zeros stay zero. Values beyond full
    scale saturate; with the ceiling on none arrive there. */
class Quantiser final
{
public:
    Quantiser (int channels, int bitsPerSample, bool dither, std::uint64_t seed);

    /** The seed of a deliverable written with settings at sampleRate, length samples long. */
    static std::uint64_t seedFor (const OutputSettings& settings, double sampleRate, int length);

    /** The next count samples of channel, as integers from -2^(bits-1) to
        2^(bits-1) - 1. Channels continue where their last call ended. */
    void quantise (int channel, const float* input, int* output, int count);

private:
    double nextDither (int channel);

    double scale;
    double lowest;
    double highest;
    bool dithered;
    std::vector<std::uint64_t> streams;
};

} // namespace tarnwell

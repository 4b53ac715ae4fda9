#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** How an AAC master is encoded: the bitrate FFmpeg's own AAC encoder aims
    at, from 128 to 320 kbit/s for the whole file (not per channel). */
struct AacEncoding
{
    static constexpr int lowestKbps = 128;
    static constexpr int highestKbps = 320;

    /** kbit/s. */
    int kbps = 256;

    static AacEncoding at (int kbitPerSecond) { return {kbitPerSecond}; }

    /** "256 kbit/s". */
    juce::String describe() const { return juce::String (kbps) + " kbit/s"; }

    bool operator== (const AacEncoding& other) const = default;
};

} // namespace tarnwell

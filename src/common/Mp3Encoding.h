#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** How an MP3 master is encoded: at a constant bitrate, or at one of LAME's
    variable-bitrate qualities, V0 (the highest) to V4. */
struct Mp3Encoding
{
    static constexpr int highestVbrQuality = 0;
    static constexpr int lowestVbrQuality = 4;

    bool variableBitrate = false;

    /** kbit/s, for a constant bitrate. */
    int kbps = 320;

    /** V0 to V4, for a variable bitrate. */
    int vbrQuality = highestVbrQuality;

    static Mp3Encoding constant (int kbitPerSecond) { return {false, kbitPerSecond, highestVbrQuality}; }
    static Mp3Encoding variable (int quality) { return {true, 320, quality}; }

    /** "CBR 320 kbit/s", "VBR V2". */
    juce::String describe() const
    {
        return variableBitrate ? "VBR V" + juce::String (vbrQuality)
                               : "CBR " + juce::String (kbps) + " kbit/s";
    }

    bool operator== (const Mp3Encoding& other) const = default;
};

} // namespace tarnwell

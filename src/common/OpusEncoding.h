#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarnwell
{

/** How an Opus master is encoded: always at a variable bitrate, the encoder
    aiming at an average of kbps; and the Ogg stream's serial number, which is
    chosen by the caller (never at random) so that the same master gives the
    same bytes. */
struct OpusEncoding
{
    static constexpr int lowestKbps = 64;
    static constexpr int highestKbps = 256;

    /** The average the encoder aims at, in kbit/s. */
    int kbps = 160;

    /** The Ogg stream's serial number, in every page of the file. */
    std::uint32_t serialNumber = 0;

    static OpusEncoding at (int kbitPerSecond, std::uint32_t serial = 0) { return {kbitPerSecond, serial}; }

    /** "VBR 160 kbit/s". */
    juce::String describe() const { return "VBR " + juce::String (kbps) + " kbit/s"; }

    bool operator== (const OpusEncoding& other) const = default;
};

} // namespace tarnwell

#pragma once

#include <juce_core/juce_core.h>

#include <bit>
#include <vector>

namespace tarnwell::test
{

/** How a 64-bit float WAVE file announces itself. */
enum class WavHeader
{
    ieeeFloat,
    extensible,
    rf64
};

inline void writeLittleEndian (juce::MemoryOutputStream& out, juce::uint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

/** A WAVE file of 64-bit float samples (no JUCE writer makes one), byte by
    byte, so that a test knows exactly what the file holds; a LIST chunk before
    the data makes the reader step over a chunk. */
inline juce::MemoryBlock float64Wav (const std::vector<double>& interleaved, int channels, int rate,
                                     WavHeader header)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint64) interleaved.size() * 8;
    const bool extensible = header == WavHeader::extensible;
    const juce::uint32 formatBytes = extensible ? 40 : 16;

    out.write (header == WavHeader::rf64 ? "RF64" : "RIFF", 4);
    writeLittleEndian (out, header == WavHeader::rf64 ? 0xffffffffu : 4 + 8 + formatBytes + 8 + dataBytes, 4);
    out.write ("WAVE", 4);
    if (header == WavHeader::rf64)
    {
        out.write ("ds64", 4);
        writeLittleEndian (out, 28, 4);
        writeLittleEndian (out, 4 + 36 + 8 + formatBytes + 8 + dataBytes, 8);
        writeLittleEndian (out, dataBytes, 8);
        writeLittleEndian (out, interleaved.size() / (std::size_t) channels, 8);
        writeLittleEndian (out, 0, 4);
    }
    out.write ("fmt ", 4);
    writeLittleEndian (out, formatBytes, 4);
    writeLittleEndian (out, extensible ? 0xfffe : 3, 2);
    writeLittleEndian (out, (juce::uint64) channels, 2);
    writeLittleEndian (out, (juce::uint64) rate, 4);
    writeLittleEndian (out, (juce::uint64) rate * (juce::uint64) channels * 8, 4);
    writeLittleEndian (out, (juce::uint64) channels * 8, 2);
    writeLittleEndian (out, 64, 2);
    if (extensible)
    {
        writeLittleEndian (out, 22, 2);
        writeLittleEndian (out, 64, 2);
        writeLittleEndian (out, 0, 4);
        const juce::uint8 floatGuid[16]{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        out.write (floatGuid, sizeof (floatGuid));
    }
    out.write ("LIST", 4); // a chunk the reader has to step over
    writeLittleEndian (out, 3, 4);
    out.write ("abc\0", 4);
    out.write ("data", 4);
    writeLittleEndian (out, header == WavHeader::rf64 ? 0xffffffffu : dataBytes, 4);
    for (const auto value : interleaved)
        writeLittleEndian (out, std::bit_cast<juce::uint64> (value), 8);
    return out.getMemoryBlock();
}

} // namespace tarnwell::test

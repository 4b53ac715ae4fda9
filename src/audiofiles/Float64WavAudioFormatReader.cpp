/*
 * Reads WAV and RF64 files whose samples are 64-bit IEEE floats. The constructor walks the chunks
 * once through readHeader and readFormatChunk, which set the channel count, rate, data start and
 * length; only then does it size a buffer of whole frames. readSamples seeks to the wanted frame,
 * fills that buffer block by block and passes each block to convert, which narrows each double to
 * float in JUCE's destination channels.
 */
#include "audiofiles/Float64WavAudioFormatReader.h"

#include "audiofiles/Deinterleave.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tarnwell
{

namespace
{
    /** A chunk's four-character name as readInt() returns it from the file. */
    constexpr int chunkId (const char (&name)[5])
    {
        // Packs little-endian to match readInt: the first character lands in the lowest byte, so
        // "RIFF" equals the four bytes as read from the file.
        return (int) ((juce::uint32) (juce::uint8) name[0] | (juce::uint32) (juce::uint8) name[1] << 8 |
                      (juce::uint32) (juce::uint8) name[2] << 16 |
                      (juce::uint32) (juce::uint8) name[3] << 24);
    }

    constexpr juce::uint16 formatIeeeFloat = 3;
    constexpr juce::uint16 formatExtensible = 0xfffe;

    /** The last 12 bytes of every WAVE sub-format GUID, after its 4-byte format tag. */
    constexpr std::array<juce::uint8, 12> subFormatTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                        0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

    /** Bytes read from the file per step of a read. */
    constexpr juce::int64 chunkBytes = 1 << 16;

    // The tag and all 12 remaining bytes must match, and a short read fails the test.
    bool isFloatSubFormat (juce::InputStream& in)
    {
        const auto tag = (juce::uint32) in.readInt();
        std::array<juce::uint8, 12> tail{};
        return in.read (tail.data(), (int) tail.size()) == (int) tail.size() && tag == formatIeeeFloat &&
               tail == subFormatTail;
    }
} // namespace

Float64WavAudioFormatReader::Float64WavAudioFormatReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "WAV file")
{
    opened = readHeader();
    if (opened)
        chunk.resize ((std::size_t) std::max (bytesPerFrame, chunkBytes - chunkBytes % bytesPerFrame));
}

bool Float64WavAudioFormatReader::readFormatChunk (juce::uint32 chunkSize)
{
    if (chunkSize < 16)
        return false;

    const auto tag = (juce::uint16) input->readShort();
    const auto channels = (juce::uint16) input->readShort();
    const auto rate = (juce::uint32) input->readInt();
    input->skipNextBytes (6); // byte rate and block align follow from the rest
    const auto bits = (juce::uint16) input->readShort();

    bool isFloat = tag == formatIeeeFloat;
    // The extensible form is read only in a chunk of at least 40 bytes: 16 plain bytes, 8 skipped
    // bytes, then the 16-byte sub-format. An extensible tag in a shorter chunk stays not float and
    // is refused.
    if (tag == formatExtensible && chunkSize >= 40)
    {
        input->skipNextBytes (8); // extension size, valid bits, channel mask
        isFloat = isFloatSubFormat (*input);
    }

    if (!isFloat || bits != 64 || channels == 0 || rate == 0)
        return false;

    numChannels = channels;
    sampleRate = rate;
    bitsPerSample = 64;
    usesFloatingPointData = true;
    bytesPerFrame = (juce::int64) channels * 8;
    return true;
}

bool Float64WavAudioFormatReader::readHeader()
{
    const auto riff = input->readInt();
    const bool rf64 = riff == chunkId ("RF64");
    if (riff != chunkId ("RIFF") && !rf64)
        return false;

    input->skipNextBytes (4); // the RIFF size; the chunks themselves are followed instead
    if (input->readInt() != chunkId ("WAVE"))
        return false;

    juce::int64 rf64DataSize = -1;
    bool haveFormat = false;

    while (!input->isExhausted())
    {
        const auto id = input->readInt();
        const auto size = (juce::uint32) input->readInt();
        const auto body = input->getPosition();
        // A body of odd size is followed by a pad byte, so a 7-byte body ends 8 bytes on.
        auto end = body + size + (size & 1);

        // In RF64, the ds64 chunk carries the 64-bit data size, which a data chunk uses when its
        // 32-bit size is 0xffffffff.
        if (rf64 && id == chunkId ("ds64") && size >= 16)
        {
            input->skipNextBytes (8); // the RIFF size
            rf64DataSize = input->readInt64();
        }
        else if (id == chunkId ("fmt "))
        {
            if (!readFormatChunk (size))
                return false;
            haveFormat = true;
        }
        else if (id == chunkId ("data"))
        {
            const auto dataSize =
                (rf64 && size == 0xffffffffu && rf64DataSize >= 0) ? rf64DataSize : (juce::int64) size;
            // A data chunk before the format chunk is skipped by its size and the search goes on.
            // The first data chunk after a format ends the header, and a partial trailing frame is
            // left out of the length.
            if (haveFormat)
            {
                dataStart = body;
                lengthInSamples = dataSize / bytesPerFrame;
                return true;
            }
            end = body + dataSize + (dataSize & 1);
        }

        // Seeking to each chunk's end also drops whatever readFormatChunk or the ds64 branch left
        // unread. A failed seek, running out of chunks or never meeting data refuses the file.
        if (!input->setPosition (end))
            return false;
    }
    return false;
}

void Float64WavAudioFormatReader::convert (int* const* destChannels, int numDestChannels, int destOffset,
                                           int frames) const
{
    const auto channels = (int) numChannels;
    deinterleave (destChannels, numDestChannels, destOffset, frames, channels,
                  [&] (int frame, int ch)
                  {
                      // Frame f, channel c sits at byte (f * channels + c) * 8 of the buffer,
                      // stored little-endian. The float lands in the int buffers because
                      // usesFloatingPointData marks them as float.
                      const auto bits = juce::ByteOrder::littleEndianInt64 (
                          chunk.data() +
                          ((std::size_t) frame * (std::size_t) channels + (std::size_t) ch) * 8);
                      return (float) std::bit_cast<double> (bits);
                  });
}

bool Float64WavAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                               int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                               int numSamples)
{
    // JUCE's helper zeroes the part of the request past the file's end and shortens numSamples to
    // what the file holds, so a request wholly past the end returns here as silence.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    if (!input->setPosition (dataStart + startSampleInFile * bytesPerFrame))
        return false;

    const auto framesPerChunk = (int) ((juce::int64) chunk.size() / bytesPerFrame);
    while (numSamples > 0)
    {
        const auto frames = std::min (numSamples, framesPerChunk);
        const auto wanted = (int) (frames * bytesPerFrame);
        // A failed read counts as zero bytes.
        const auto got = std::max (0, input->read (chunk.data(), wanted));

        // Whatever a cut-off file lacks is read as silence.
        std::fill (chunk.begin() + got, chunk.begin() + wanted, 0);
        convert (destChannels, numDestChannels, startOffsetInDestBuffer, frames);

        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }
    return true;
}

} // namespace tarnwell

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarnwell
{

/** Reads a RIFF or RF64 WAVE file whose samples are 64-bit IEEE floats (format
    tag 3, or the extensible format with the float sub-format), rounding each
    sample to the nearest 32-bit float. Its format name is "WAV file", like
    JUCE's reader, so code that treats uncompressed files alike treats it so. */
class Float64WavAudioFormatReader final : public juce::AudioFormatReader
{
public:
    /** Takes ownership of stream, as every JUCE reader does. */
    explicit Float64WavAudioFormatReader (juce::InputStream* stream);

    /** Whether the stream is a WAVE file of 64-bit float samples with a data chunk. */
    bool isOpen() const { return opened; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool readHeader();
    bool readFormatChunk (juce::uint32 chunkSize);
    void convert (int* const* destChannels, int numDestChannels, int destOffset, int frames) const;

    juce::int64 dataStart = 0;
    juce::int64 bytesPerFrame = 0;
    std::vector<char> chunk;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (Float64WavAudioFormatReader)
};

} // namespace tarnwell

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

struct OggOpusFile;

namespace tarnwell
{

/** Decodes an Ogg Opus stream with libopusfile into 32-bit float samples at
    48 kHz, the rate Opus always decodes to.

    The length is libopusfile's: the granule positions less each stream's
    pre-skip and the samples its last page trims, so a file decodes to the
    length that was encoded. Every link of a chained file must have the same
    channel count; a file whose links differ is refused. */
class OpusAudioFormatReader final : public juce::AudioFormatReader
{
public:
    static constexpr int rate = 48000;

    /** Takes ownership of stream, as every JUCE reader does. */
    explicit OpusAudioFormatReader (juce::InputStream* stream);
    ~OpusAudioFormatReader() override;

    /** Whether the stream held Ogg Opus audio whose length could be found. */
    bool isOpen() const { return opened; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct FileDeleter
    {
        void operator() (OggOpusFile* file) const;
    };

    bool open();
    bool seekTo (juce::int64 sample);

    std::unique_ptr<OggOpusFile, FileDeleter> file;
    std::vector<float> interleaved;
    juce::int64 nextSample = 0;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (OpusAudioFormatReader)
};

} // namespace tarnwell

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

struct mpg123_handle_struct;

namespace tarnwell
{

/** Decodes an MP3 stream with libmpg123 into 32-bit float samples.

    The stream is scanned whole when the reader opens, so lengthInSamples is
    exact before any audio is read: the frames counted, less the encoder's
    delay and padding where a LAME or Xing header gives them (a stream without
    one keeps all its decoded samples). The output keeps the first frame's
    rate and channel count throughout; libmpg123 converts any later frame that
    differs, so a damaged or spliced stream cannot change the buffer's shape. */
class Mpg123AudioFormatReader final : public juce::AudioFormatReader
{
public:
    /** Takes ownership of stream, as every JUCE reader does. */
    explicit Mpg123AudioFormatReader (juce::InputStream* stream);
    ~Mpg123AudioFormatReader() override;

    /** Whether the stream held MPEG audio whose length could be found. */
    bool isOpen() const { return opened; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct HandleDeleter
    {
        void operator() (mpg123_handle_struct* handle) const;
    };

    bool open();
    bool seekTo (juce::int64 sample);
    void copyOut (int* const* destChannels, int numDestChannels, int destOffset, int frames) const;

    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle;
    std::vector<float> interleaved;
    juce::int64 nextSample = 0;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (Mpg123AudioFormatReader)
};

} // namespace tarnwell

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace tarnwell
{

/** The first AAC or ALAC track of an MP4 file (.m4a, .mp4), decoded by
    FFmpeg's libraries in order from its start, one decoded block at a time as
    32-bit float.

    libavformat is held to this one job: it reads through our own callbacks
    from the one stream it is given, only the MP4 demuxer may parse it (nothing
    is probed), and it may open nothing else: no protocol, no other file, and no
    external data reference, which a track may name in place of its own data.
    The edit list is honoured: the decoder drops the encoder's delay it marks,
    and statedLength() gives the length the edit list keeps, which the
    encoder's padding at the end lies beyond (FFmpeg's command line decodes
    the padding too). Decoding runs on one thread, so the samples are
    the same on every run. */
class Mp4AudioDecoder final
{
public:
    /** Opens the track in input, read from its start; input must outlive this. */
    explicit Mp4AudioDecoder (juce::InputStream& input);
    ~Mp4AudioDecoder();

    /** Whether the stream held an MP4 file with an AAC or ALAC track whose decoder opened. */
    bool isOpen() const { return opened; }

    /** Decodes the next block into block(); false at the end of the track, or
        where the file cannot be read on (a truncated or damaged file ends
        there). Packets the decoder refuses are skipped, as FFmpeg's command
        line skips them. */
    bool decodeNext();

    /** The last block decodeNext() made: the decoder's channels, as floats. */
    const juce::AudioBuffer<float>& block() const { return samples; }

    /** The rate of the last block decoded. */
    int blockRate() const { return rate; }

    /** The track's length as its header states it, past the edit list, in
        samples at outputRate; negative when the header does not state one. */
    juce::int64 statedLength (int outputRate) const;

private:
    struct Deleters
    {
        void operator() (AVFormatContext* context) const;
        void operator() (AVCodecContext* context) const;
        void operator() (AVIOContext* context) const;
        void operator() (AVFrame* frame) const;
        void operator() (AVPacket* packet) const;
    };

    bool open();
    bool openDemuxer();
    bool openDecoder();
    bool convertFrame();
    bool feedDecoder();

    juce::InputStream& input;
    std::unique_ptr<AVIOContext, Deleters> io;
    std::unique_ptr<AVFormatContext, Deleters> format;
    std::unique_ptr<AVCodecContext, Deleters> codec;
    std::unique_ptr<AVFrame, Deleters> frame;
    std::unique_ptr<AVPacket, Deleters> packet;
    juce::AudioBuffer<float> samples;
    int streamIndex = -1;
    int rate = 0;
    int refusedInARow = 0;
    bool draining = false;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (Mp4AudioDecoder)
};

} // namespace tarnwell

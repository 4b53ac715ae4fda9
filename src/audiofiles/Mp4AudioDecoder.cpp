/*
 * Decodes the first AAC or ALAC track of an MP4 stream through libavformat and libavcodec, reading
 * the JUCE stream only through the two callbacks below. The constructor runs open(), which
 * allocates the frame and packet, rewinds the stream, and then opens the demuxer before the
 * decoder, because the decoder is built from the stream the demuxer found. decodeNext() pulls
 * frames from the decoder and calls feedDecoder() for more packets only when the decoder asks for
 * them. convertFrame() then turns each frame into the float buffer that block() exposes.
 * refusedInARow is shared by both paths, and draining marks that the demuxer has run out.
 */
#include "audiofiles/Mp4AudioDecoder.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>

namespace tarnwell
{

namespace
{
    /** Bytes libavformat reads from the stream at a time. */
    constexpr int ioBufferBytes = 1 << 16;

    /** Packets in a row the decoder may refuse before the track is taken to
        have no more audio in it. */
    constexpr int maxRefusedInARow = 64;

    int readFromStream (void* stream, std::uint8_t* buffer, int bytes)
    {
        // A read of zero or fewer bytes is reported as AVERROR_EOF, so a failing stream looks to
        // the demuxer like one that has ended.
        const auto got = static_cast<juce::InputStream*> (stream)->read (buffer, bytes);
        return got > 0 ? got : AVERROR_EOF;
    }

    std::int64_t seekInStream (void* stream, std::int64_t offset, int whence)
    {
        auto& input = *static_cast<juce::InputStream*> (stream);
        // AVSEEK_FORCE is a hint bit that can come with any mode, so it is cleared before whence
        // is compared; AVSEEK_SIZE asks only for the length, which is negative when the stream
        // does not know it.
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return input.getTotalLength();

        // target is an absolute offset: offset -8 with SEEK_END on a 1000-byte stream gives 992.
        auto target = offset;
        if (whence == SEEK_CUR)
            target += input.getPosition();
        else if (whence == SEEK_END)
        {
            const auto total = input.getTotalLength();
            if (total < 0)
                return -1;
            target += total;
        }
        else if (whence != SEEK_SET)
            return -1;

        // The position actually reached is returned, as libavformat expects of a seek callback; a
        // negative target or a failed setPosition gives -1.
        if (target < 0 || !input.setPosition (target))
            return -1;
        return input.getPosition();
    }

    /** Stands in for libavformat's opening of any other file or URL: a track
        that refers to one is read without it. */
    int refuseToOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        // Every nested open libavformat attempts fails with EPERM, so only the stream handed over
        // as pb is read.
        return AVERROR (EPERM);
    }

    /** libavformat and libavcodec report damaged files on the standard error;
        the reader says what went wrong in its own words instead. */
    void silenceLibraryLog()
    {
        // A static local is initialised once per process, so the global log level is set by the
        // first decoder only.
        static const bool silenced = []
        {
            av_log_set_level (AV_LOG_QUIET);
            return true;
        }();
        juce::ignoreUnused (silenced);
    }

    // Owns an AVDictionary for one open call; the call leaves behind the entries it did not use,
    // and the destructor frees them on every return path.
    struct Options
    {
        ~Options() { av_dict_free (&entries); }
        void set (const char* key, const char* value) { av_dict_set (&entries, key, value, 0); }
        AVDictionary* entries = nullptr;
    };

    template <typename Sample>
    float toFloat (Sample value)
    {
        // Integers are divided by 2^(bits-1): int16 -32768 becomes -1.0 and 16384 becomes 0.5;
        // float and double are only cast.
        if constexpr (std::is_same_v<Sample, std::int16_t>)
            return (float) value * (1.0f / 32768.0f);
        else if constexpr (std::is_same_v<Sample, std::int32_t>)
            return (float) value * (1.0f / 2147483648.0f);
        else
            return (float) value;
    }

    /** Copies one frame's samples, planar or interleaved, into out as floats.
        Integers scale as FFmpeg's own conversion to float does, so ALAC comes
        out with the same bits as FFmpeg's command line gives. */
    template <typename Sample>
    void copyFrame (const AVFrame& frame, bool planar, juce::AudioBuffer<float>& out)
    {
        const auto channels = out.getNumChannels();
        const auto frames = out.getNumSamples();
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* dest = out.getWritePointer (ch);
            // Planar data gives each channel its own plane in extended_data, so channel ch reads
            // straight from plane ch.
            if (planar)
            {
                const auto* source = reinterpret_cast<const Sample*> (frame.extended_data[ch]);
                for (int i = 0; i < frames; ++i)
                    dest[i] = toFloat (source[i]);
            }
            else
            {
                // Interleaved data holds all channels in plane 0, with frame i of channel ch at
                // i*channels+ch: index 7 for frame 3 of the right channel of stereo.
                const auto* source = reinterpret_cast<const Sample*> (frame.extended_data[0]);
                for (int i = 0; i < frames; ++i)
                    dest[i] = toFloat (source[(std::size_t) i * (std::size_t) channels + (std::size_t) ch]);
            }
        }
    }
} // namespace

void Mp4AudioDecoder::Deleters::operator() (AVFormatContext* context) const
{
    // Closing leaves pb alone because openDemuxer sets AVFMT_FLAG_CUSTOM_IO; format is declared
    // after io, so it is destroyed first and never outlives the AVIOContext it reads through.
    avformat_close_input (&context);
}

void Mp4AudioDecoder::Deleters::operator() (AVCodecContext* context) const
{
    avcodec_free_context (&context);
}

void Mp4AudioDecoder::Deleters::operator() (AVIOContext* context) const
{
    // The buffer is freed through context->buffer rather than through the pointer first handed in,
    // since libavformat may have swapped in a buffer of its own.
    av_freep (&context->buffer);
    avio_context_free (&context);
}

void Mp4AudioDecoder::Deleters::operator() (AVFrame* f) const
{
    av_frame_free (&f);
}

void Mp4AudioDecoder::Deleters::operator() (AVPacket* p) const
{
    av_packet_free (&p);
}

Mp4AudioDecoder::Mp4AudioDecoder (juce::InputStream& stream)
    : input (stream)
{
    silenceLibraryLog();
    // opened is decided once here, and decodeNext and statedLength check it before touching any
    // FFmpeg object.
    opened = open();
}

Mp4AudioDecoder::~Mp4AudioDecoder() = default;

bool Mp4AudioDecoder::open()
{
    frame.reset (av_frame_alloc());
    packet.reset (av_packet_alloc());
    // The stream is rewound first because it may be shared: a second decoder built on the same
    // stream starts again from byte zero. The && chain stops at the first step that fails.
    return frame != nullptr && packet != nullptr && input.setPosition (0) && openDemuxer() && openDecoder();
}

bool Mp4AudioDecoder::openDemuxer()
{
    const auto* mp4 = av_find_input_format ("mp4");
    auto* buffer = static_cast<std::uint8_t*> (av_malloc (ioBufferBytes));
    if (mp4 == nullptr || buffer == nullptr)
    {
        av_free (buffer);
        return false;
    }
    // From here io owns buffer and the Deleters free it, so later failures leave it to them.
    io.reset (avio_alloc_context (buffer, ioBufferBytes, 0, &input, readFromStream, nullptr, seekInStream));
    if (io == nullptr)
    {
        // avio_alloc_context did not take buffer, so it is freed here.
        av_free (buffer);
        return false;
    }

    auto* context = avformat_alloc_context();
    if (context == nullptr)
        return false;
    context->pb = io.get();
    // AVFMT_FLAG_CUSTOM_IO tells libavformat that pb is not its own to close; io_open then blocks
    // any further file or URL.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = refuseToOpen;

    Options options;
    // Only the MP4 demuxer, no protocol at all, only the two decoders.
    options.set ("format_whitelist", mp4->name);
    options.set ("protocol_whitelist", "none");
    options.set ("codec_whitelist", "aac,alac");
    // A track's data references to other files or URLs stay unfollowed, and
    // the edit list, which states the encoder's delay and padding, is applied.
    options.set ("enable_drefs", "0");
    options.set ("use_absolute_path", "0");
    options.set ("ignore_editlist", "0");
    options.set ("advanced_editlist", "1");
    options.set ("ignore_chapters", "1");

    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input (&context, "", mp4, &options.entries) < 0)
        return false;
    // format takes the context only after a successful open, because the failed context was
    // already freed.
    format.reset (context);
    return true;
}

bool Mp4AudioDecoder::openDecoder()
{
    // This is the audio stream libavformat ranks best; a file with no audio stream fails here.
    streamIndex = av_find_best_stream (format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0)
        return false;

    // Every other stream is marked to be discarded, so the demuxer can pass over their packets.
    for (unsigned int i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = (int) i == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const auto* stream = format->streams[streamIndex];
    const auto id = stream->codecpar->codec_id;
    if (id != AV_CODEC_ID_AAC && id != AV_CODEC_ID_ALAC)
        return false;

    const auto* decoder = avcodec_find_decoder (id);
    if (decoder == nullptr)
        return false;
    codec.reset (avcodec_alloc_context3 (decoder));
    if (codec == nullptr || avcodec_parameters_to_context (codec.get(), stream->codecpar) < 0)
        return false;
    codec->pkt_timebase = stream->time_base;
    codec->thread_count = 1;

    Options options;
    options.set ("codec_whitelist", "aac,alac");
    return avcodec_open2 (codec.get(), decoder, &options.entries) >= 0;
}

juce::int64 Mp4AudioDecoder::statedLength (int outputRate) const
{
    if (!opened || outputRate <= 0)
        return -1;
    const auto* stream = format->streams[streamIndex];
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return -1;
    // Rescales the stated duration from the stream's time base to outputRate: 441000 ticks at
    // 1/44100 with outputRate 48000 give 480000 samples.
    return av_rescale_q (stream->duration, stream->time_base, AVRational{1, outputRate});
}

bool Mp4AudioDecoder::decodeNext()
{
    if (!opened)
        return false;

    for (;;)
    {
        // A frame is asked for before any packet is sent, so frames left from earlier packets, and
        // those coming out while draining, are taken first.
        const auto received = avcodec_receive_frame (codec.get(), frame.get());
        if (received == 0)
        {
            refusedInARow = 0;
            const auto converted = convertFrame();
            // The frame is unreferenced whether or not it converted, so the next receive reuses
            // the same AVFrame; a frame that fails to convert is skipped.
            av_frame_unref (frame.get());
            if (converted)
                return true;
            continue;
        }
        // EOF comes only after the null packet feedDecoder sends at the end of the data, so the
        // track ends once the decoder has been drained.
        if (received == AVERROR_EOF)
            return false;
        // Errors other than EAGAIN count toward the limit, and the count is cleared only when a
        // frame is received; once it passes 64, including refusals counted in feedDecoder, the
        // track ends.
        if (received != AVERROR (EAGAIN) && ++refusedInARow > maxRefusedInARow)
            return false;
        // EAGAIN means the decoder wants input; when feedDecoder can give none, the track ends.
        if (received == AVERROR (EAGAIN) && !feedDecoder())
            return false;
    }
}

bool Mp4AudioDecoder::feedDecoder()
{
    // Once the flush packet has been sent, no more packets are read.
    if (draining)
        return false;

    for (;;)
    {
        // A read error ends the track as its end would: what was read is kept.
        if (av_read_frame (format.get(), packet.get()) < 0)
        {
            draining = true;
            // A null packet asks the decoder to flush, so that receive then gives the remaining
            // frames followed by AVERROR_EOF.
            return avcodec_send_packet (codec.get(), nullptr) >= 0;
        }

        // Packets of any other stream are dropped unused.
        if (packet->stream_index != streamIndex)
        {
            av_packet_unref (packet.get());
            continue;
        }

        const auto sent = avcodec_send_packet (codec.get(), packet.get());
        // The packet is unreferenced after each send, accepted or not, so the same AVPacket serves
        // the next read.
        av_packet_unref (packet.get());
        if (sent >= 0)
            return true;
        // A refused packet is skipped and the next one read, under the same shared refusal count
        // as decodeNext.
        if (++refusedInARow > maxRefusedInARow)
            return false;
    }
}

bool Mp4AudioDecoder::convertFrame()
{
    const auto channels = frame->ch_layout.nb_channels;
    const auto frames = frame->nb_samples;
    // A frame with no channels, no samples or no rate is not converted, and decodeNext goes on to
    // the next frame.
    if (channels <= 0 || frames <= 0 || frame->sample_rate <= 0)
        return false;

    // Old content is not kept, and memory is not reallocated when the buffer is already large
    // enough, so frames of the same size reuse it.
    samples.setSize (channels, frames, false, false, true);
    rate = frame->sample_rate;

    const auto sampleFormat = (AVSampleFormat) frame->format;
    const bool planar = av_sample_fmt_is_planar (sampleFormat) != 0;
    // The switch is on the packed form, with planarity read separately above: AV_SAMPLE_FMT_S16P,
    // for example, maps to AV_SAMPLE_FMT_S16 with planar true. Any other format leaves the frame
    // unconverted.
    switch (av_get_packed_sample_fmt (sampleFormat))
    {
        case AV_SAMPLE_FMT_FLT:
            copyFrame<float> (*frame, planar, samples);
            return true;
        case AV_SAMPLE_FMT_S16:
            copyFrame<std::int16_t> (*frame, planar, samples);
            return true;
        case AV_SAMPLE_FMT_S32:
            copyFrame<std::int32_t> (*frame, planar, samples);
            return true;
        case AV_SAMPLE_FMT_DBL:
            copyFrame<double> (*frame, planar, samples);
            return true;
        default:
            return false;
    }
}

} // namespace tarnwell

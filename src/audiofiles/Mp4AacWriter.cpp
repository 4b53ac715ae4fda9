/*
 * Encodes a mono or stereo float buffer as AAC in an MP4 (ipod muxer) file through libavcodec and
 * libavformat. `write` runs `check`, the track-length check and the target check, then opens a
 * hidden temporary file beside the target. `encodeInto` drives an `Encoding`, whose `open`,
 * repeated `encode` and `finish` calls must come in that order. `Encoding` sends whole 1024-sample
 * frames to the encoder and passes each packet to the muxer. The muxer writes only through
 * `writeToFile` and `seekInFile` into the one `FileOutputStream`, since `refuseToOpen` blocks any
 * other file. The temporary file replaces the target only after the trailer is written and
 * flushed.
 */
#include "audiofiles/Mp4AacWriter.h"

#include "audiofiles/EncoderWording.h"
#include "audiofiles/UnfinishedFiles.h"

#include "passes/TrackLength.h"
#include "passes/TrackMemory.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarnwell
{

namespace
{
    /** Samples a channel in each AAC frame. */
    constexpr int frameLength = 1024;

    /** The most bits the encoder spends on one channel of one frame. */
    constexpr int maxBitsPerChannelFrame = 6144;

    /** Frames encoded between two looks at progress and memory. */
    constexpr int framesPerPiece = 8 * frameLength;

    // 65536 bytes of buffer that libavformat fills before calling `writeToFile`.
    constexpr int ioBufferBytes = 1 << 16;

#if defined(FF_API_AVIO_WRITE_NONCONST) && !FF_API_AVIO_WRITE_NONCONST
    using WrittenBytes = const std::uint8_t*;
#else
    using WrittenBytes = std::uint8_t*;
#endif

    // One deleter overloaded for each FFmpeg type, so `Owned<T>` frees any of them with the
    // matching FFmpeg call.
    struct Deleters
    {
        void operator() (AVFormatContext* context) const { avformat_free_context (context); }
        // The `_free` calls take a pointer to the pointer. They are given the local copy, which
        // they set to null.
        void operator() (AVCodecContext* context) const { avcodec_free_context (&context); }
        void operator() (AVFrame* frame) const { av_frame_free (&frame); }
        void operator() (AVPacket* packet) const { av_packet_free (&packet); }
        void operator() (AVIOContext* context) const
        {
            // `avio_context_free` does not release the IO buffer, so it is freed first, through
            // whatever pointer the context holds at the end.
            av_freep (&context->buffer);
            avio_context_free (&context);
        }
    };

    // `Owned<T>` is a `unique_ptr` that frees its object through the matching `Deleters` overload.
    template <typename Object>
    using Owned = std::unique_ptr<Object, Deleters>;

    // Owns an `AVDictionary` for the muxer's options. The destructor frees whatever entries the
    // header call did not consume.
    struct Options
    {
        ~Options() { av_dict_free (&entries); }
        void set (const char* key, const char* value) { av_dict_set (&entries, key, value, 0); }
        AVDictionary* entries = nullptr;
    };

    /** libavcodec and libavformat would report on the standard error; the
        writer says what went wrong in its own words instead. */
    void silenceLibraryLog()
    {
        // The static initialiser runs once per process, even when writes come from several
        // threads. The quiet level then holds for every later FFmpeg call in the program.
        static const bool silenced = []
        {
            av_log_set_level (AV_LOG_QUIET);
            return true;
        }();
        juce::ignoreUnused (silenced);
    }

    // The write callback reports a failed write as `EIO`, which libavformat records in the
    // context's `error` field. `finish` and `writePackets` test that field.
    int writeToFile (void* file, WrittenBytes bytes, int count)
    {
        return static_cast<juce::FileOutputStream*> (file)->write (bytes, (std::size_t) count)
                   ? count
                   : AVERROR (EIO);
    }

    /** The muxer goes back to fill in sizes it learns only at the end. */
    std::int64_t seekInFile (void* opaque, std::int64_t offset, int whence)
    {
        auto& file = *static_cast<juce::FileOutputStream*> (opaque);
        // `AVSEEK_FORCE` is a hint bit that does not change the target, so it is masked off before
        // the mode is read.
        whence &= ~AVSEEK_FORCE;
        auto target = offset;
        // For example, an offset of -8 taken from position 100 seeks to 92. `SEEK_END` and size
        // queries are not supported and return -1.
        if (whence == SEEK_CUR)
            target += file.getPosition();
        else if (whence != SEEK_SET)
            return -1;
        if (target < 0 || !file.setPosition (target))
            return -1;
        return target;
    }

    /** Stands in for libavformat's opening of any other file or URL. */
    int refuseToOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        // Installed as the muxer's `io_open`, so any attempt to open a second file or URL fails
        // with `EPERM`.
        return AVERROR (EPERM);
    }

    juce::String ffmpegError (const char* step, int code)
    {
        // The buffer is zeroed so that it holds an empty string even if `av_strerror` writes
        // nothing.
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror (code, text, sizeof (text));
        return juce::String (step) + " failed: " + juce::String (text) + ".";
    }

    /** FFmpeg's own AAC encoder (never another that registers for AAC), on
        one thread, with nothing that varies from run to run. */
    Owned<AVCodecContext> createEncoder (int channels, int rate, const AacEncoding& encoding,
                                         bool globalHeader)
    {
        // Looked up by name, and then its id is checked, so that a wrapper library registering an
        // encoder under "aac" for another codec is refused.
        const auto* aac = avcodec_find_encoder_by_name ("aac");
        if (aac == nullptr || aac->id != AV_CODEC_ID_AAC)
            return nullptr;
        Owned<AVCodecContext> codec (avcodec_alloc_context3 (aac));
        if (codec == nullptr)
            return nullptr;

        // Planar float keeps each channel in its own array, as `AudioBuffer` does. That lets
        // `encode` copy one channel with one `memcpy`.
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = rate;
        av_channel_layout_default (&codec->ch_layout, channels);
        // For example, 128 kbit/s becomes 128000 bit/s.
        codec->bit_rate = (std::int64_t) encoding.kbps * 1000;
        // With a time base of 1/rate, a pts counts samples.
        codec->time_base = AVRational{1, rate};
        codec->thread_count = 1;
        codec->flags |= AV_CODEC_FLAG_BITEXACT;
        if (globalHeader)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        // `encode` cuts the buffer into 1024-sample frames, so an encoder that asks for any other
        // frame size is refused.
        if (avcodec_open2 (codec.get(), aac, nullptr) < 0 || codec->frame_size != frameLength)
            return nullptr;
        return codec;
    }

    /** One encoding into one file: the encoder, the muxer and our IO under it. */
    class Encoding final
    {
    public:
        // Keeps a reference to `out`, which must outlive this object. Members are destroyed in
        // reverse order, so `format` is freed before the `io` it writes through.
        Encoding (juce::FileOutputStream& out, int channelCount, int sampleRate)
            : file (out)
            , channels (channelCount)
            , rate (sampleRate)
        {
        }

        juce::Result open (const AacEncoding& encoding)
        {
            const auto* ipod = av_guess_format ("ipod", nullptr, nullptr);
            // Until `avio_alloc_context` succeeds, no context owns this buffer, so the failure
            // paths free it by hand.
            auto* buffer = static_cast<std::uint8_t*> (av_malloc (ioBufferBytes));
            if (ipod == nullptr || buffer == nullptr)
            {
                av_free (buffer);
                return juce::Result::fail ("FFmpeg has no MP4 audio muxer.");
            }
            // `file` is the opaque pointer handed to both callbacks. No read callback is given,
            // because the context only writes.
            io.reset (avio_alloc_context (buffer, ioBufferBytes, 1, &file, nullptr, writeToFile, seekInFile));
            if (io == nullptr)
            {
                av_free (buffer);
                return juce::Result::fail ("Out of memory.");
            }

            AVFormatContext* context = nullptr;
            if (avformat_alloc_output_context2 (&context, ipod, nullptr, nullptr) < 0)
                return juce::Result::fail ("Out of memory.");
            format.reset (context);
            format->pb = io.get();
            // With custom IO set, freeing the format context leaves `pb` alone; the `io` member
            // owns it instead.
            format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
            format->io_open = refuseToOpen;

            // When the muxer wants a global header, the encoder places its setup data in
            // `extradata` for the header to carry.
            codec = createEncoder (channels, rate, encoding, (ipod->flags & AVFMT_GLOBALHEADER) != 0);
            if (codec == nullptr)
                return juce::Result::fail ("FFmpeg's AAC encoder cannot encode " + encoding.describe() +
                                           " at " + EncoderWording::hertz (rate) + ".");

            stream = avformat_new_stream (format.get(), nullptr);
            if (stream == nullptr || avcodec_parameters_from_context (stream->codecpar, codec.get()) < 0)
                return juce::Result::fail ("Out of memory.");
            // The muxer may change this time base during `avformat_write_header`, which is why
            // `writePackets` rescales each packet's timestamps.
            stream->time_base = codec->time_base;

            Options options;
            // The edit list's length is counted in the movie's timescale: in
            // the default milliseconds it would cut the last samples short.
            options.set ("movie_timescale", juce::String (rate).toRawUTF8());
            options.set ("use_editlist", "1");
            // The index stays after the audio: moving it to the front makes the
            // muxer open the file again by name, which it may not.
            if (const auto header = avformat_write_header (format.get(), &options.entries); header < 0)
                return juce::Result::fail (ffmpegError ("Writing the MP4 header", header));

            frame.reset (av_frame_alloc());
            packet.reset (av_packet_alloc());
            if (frame == nullptr || packet == nullptr)
                return juce::Result::fail ("Out of memory.");
            // The frame is allocated once for a full 1024 samples and reused. `encode` lowers
            // `nb_samples` only for a short last frame.
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = rate;
            frame->nb_samples = frameLength;
            if (av_channel_layout_copy (&frame->ch_layout, &codec->ch_layout) < 0 ||
                av_frame_get_buffer (frame.get(), 0) < 0)
                return juce::Result::fail ("Out of memory.");
            return juce::Result::ok();
        }

        /** Encodes count samples of buffer from start, whole frames but perhaps the last. */
        juce::Result encode (const juce::AudioBuffer<float>& buffer, int start, int count)
        {
            // For example, a count of 2500 gives frames of 1024, 1024 and 452. `framesPerPiece` is
            // a multiple of `frameLength`, so only the track's final piece can end short.
            for (int offset = 0; offset < count; offset += frameLength)
            {
                // The encoder may still hold a reference to the previous frame's data. This call
                // copies the buffer first if it is shared.
                if (av_frame_make_writable (frame.get()) < 0)
                    return juce::Result::fail ("Out of memory.");
                const int samples = std::min (frameLength, count - offset);
                frame->nb_samples = samples;
                // Counted from the first sample: the encoder's packets start
                // its delay before it, and the muxer turns that into the edit list.
                frame->pts = start + offset;
                for (int ch = 0; ch < channels; ++ch)
                    std::memcpy (frame->extended_data[ch], buffer.getReadPointer (ch, start + offset),
                                 sizeof (float) * (std::size_t) samples);

                if (const auto sent = avcodec_send_frame (codec.get(), frame.get()); sent < 0)
                    return juce::Result::fail (ffmpegError ("Encoding", sent));
                // Packets are drained after every frame, so none pile up inside the encoder.
                if (const auto written = writePackets(); written.failed())
                    return written;
            }
            return juce::Result::ok();
        }

        juce::Result finish()
        {
            // A null frame puts the encoder into draining, so the `writePackets` call that follows
            // also collects the delayed final packets.
            if (const auto sent = avcodec_send_frame (codec.get(), nullptr); sent < 0)
                return juce::Result::fail (ffmpegError ("Encoding", sent));
            if (const auto written = writePackets(); written.failed())
                return written;
            // The trailer writes the index after the audio. It seeks back through `seekInFile` to
            // fill in sizes.
            if (const auto trailer = av_write_trailer (format.get()); trailer < 0)
                return juce::Result::fail (ffmpegError ("Writing the MP4 index", trailer));
            // Write failures inside `avio_flush` are reported only through `io->error`, not
            // through a return value.
            avio_flush (io.get());
            if (io->error < 0)
                return juce::Result::fail ("The audio could not be written; the disk may be full.");
            file.flush();
            return file.getStatus();
        }

    private:
        // Loops until the encoder wants more input (`EAGAIN`) or has been fully drained (`EOF`).
        juce::Result writePackets()
        {
            for (;;)
            {
                const auto received = avcodec_receive_packet (codec.get(), packet.get());
                if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                    return juce::Result::ok();
                if (received < 0)
                    return juce::Result::fail (ffmpegError ("Encoding", received));

                av_packet_rescale_ts (packet.get(), codec->time_base, stream->time_base);
                packet->stream_index = stream->index;
                // `av_interleaved_write_frame` takes the packet's data and leaves the packet empty
                // for the next `avcodec_receive_packet`.
                if (const auto muxed = av_interleaved_write_frame (format.get(), packet.get()); muxed < 0)
                    return juce::Result::fail (io->error < 0
                                                   ? "The audio could not be written; the disk may be full."
                                                   : ffmpegError ("Writing the audio", muxed));
            }
        }

        juce::FileOutputStream& file;
        const int channels;
        const int rate;
        Owned<AVIOContext> io;
        Owned<AVFormatContext> format;
        Owned<AVCodecContext> codec;
        Owned<AVFrame> frame;
        Owned<AVPacket> packet;
        // Owned by `format` and freed with it; set only in `open`.
        AVStream* stream = nullptr;
    };

    juce::Result encodeInto (juce::FileOutputStream& file, const juce::AudioBuffer<float>& buffer, int rate,
                             const AacEncoding& encoding, std::atomic<float>* progress)
    {
        Encoding encoder (file, buffer.getNumChannels(), rate);
        if (const auto opened = encoder.open (encoding); opened.failed())
            return opened;

        const int length = buffer.getNumSamples();
        // Holds the last piece's result, so a failed `encode` stops the pass and is returned as it
        // stands.
        juce::Result result = juce::Result::ok();
        TrackLength::forEachPiece (length, framesPerPiece,
                                   [&] (int start, int count)
                                   {
                                       result = encoder.encode (buffer, start, count);
                                       // Called after every piece, whether or not it succeeded.
                                       TrackMemory::boundResident();
                                       if (progress != nullptr)
                                           progress->store (
                                               (float) ((double) (start + count) / (double) length));
                                       return result.wasOk();
                                   });
        if (result.failed())
            return result;
        // Reached only when every piece encoded, so the encoder is drained and the index written
        // once.
        return encoder.finish();
    }
} // namespace

const juce::Array<int>& Mp4AacWriter::sampleRates()
{
    static const juce::Array<int> rates{8000,  11025, 12000, 16000, 22050, 24000,
                                        32000, 44100, 48000, 64000, 88200, 96000};
    return rates;
}

int Mp4AacWriter::highestKbpsFor (int channels, int sampleRate)
{
    // For example, stereo at 44100 Hz gives 6144 × 2 × 44100 / 1024 / 1000 = 529 kbit/s, and mono
    // at 8000 Hz gives 48. The arithmetic is done in 64 bits.
    return (int) ((juce::int64) maxBitsPerChannelFrame * channels * sampleRate / frameLength / 1000);
}

juce::Result Mp4AacWriter::check (int channels, double sampleRate, const AacEncoding& encoding)
{
    if (channels < 1 || channels > 2)
        return juce::Result::fail ("AAC masters hold one or two channels; this master has " +
                                   juce::String (channels) + ".");

    // Compared as doubles: a rate that is no whole number, or no number at all, is not cast.
    const auto& rates = sampleRates();
    // For example, 48000.0 matches 48000; 47999.9, or a NaN, matches nothing.
    const auto* held =
        std::find_if (rates.begin(), rates.end(), [&] (int rate) { return rate == sampleRate; });
    if (held == rates.end())
        return juce::Result::fail (
            "AAC cannot hold a sample rate of " + EncoderWording::hertz (sampleRate) + "; it holds " +
            EncoderWording::listed (
                rates, [] (int rate)
                { return EncoderWording::kilohertz (rate).upToFirstOccurrenceOf (" ", false, false); }) +
            " kHz" + ".");

    // The fixed bounds of `AacEncoding` are checked first; the per-channel ceiling below can only
    // make the limit lower.
    if (encoding.kbps < AacEncoding::lowestKbps || encoding.kbps > AacEncoding::highestKbps)
        return juce::Result::fail ("AAC is written at " + juce::String (AacEncoding::lowestKbps) + " to " +
                                   juce::String (AacEncoding::highestKbps) + " kbit/s, not " +
                                   juce::String (encoding.kbps) + " kbit/s.");

    const auto highest = highestKbpsFor (channels, *held);
    // For example, 64 kbit/s passes the fixed bounds but fails for mono at 8000 Hz, whose ceiling
    // is 48.
    if (encoding.kbps > highest)
        return juce::Result::fail ("AAC at " + EncoderWording::kilohertz (*held) + " in " +
                                   (channels == 1 ? "mono" : "stereo") + " holds at most " +
                                   juce::String (highest) + " kbit/s, not " + juce::String (encoding.kbps) +
                                   " kbit/s.");
    return juce::Result::ok();
}

juce::Result Mp4AacWriter::write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                  const juce::File& target, const AacEncoding& encoding,
                                  std::atomic<float>* progress)
{
    // All three checks are computed first, and the first failure, in this order, is returned.
    for (const auto& request : {check (buffer.getNumChannels(), sampleRate, encoding),
                                TrackLength::checkMaster (buffer.getNumSamples(), sampleRate),
                                EncoderWording::checkTarget (target)})
        if (request.failed())
            return request;

    // Runs before any FFmpeg call below, so none of them reports on standard error.
    silenceLibraryLog();

    // Deleted by its destructor unless it has been renamed over the target,
    // and by a signal that ends the program (when it asks for that).
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const UnfinishedFiles::Entry unfinished (temporary.getFile());

    {
        // The stream's scope ends before the rename, so the file is flushed and closed by then.
        juce::FileOutputStream file (temporary.getFile());
        if (!file.openedOk())
            return juce::Result::fail ("Cannot write to " + target.getParentDirectory().getFullPathName() +
                                       ": " + file.getStatus().getErrorMessage());

        // The cast is exact, because `check` matched `sampleRate` to a whole-number table entry.
        if (const auto result = encodeInto (file, buffer, (int) sampleRate, encoding, progress);
            result.failed())
            return juce::Result::fail ("Writing " + target.getFullPathName() +
                                       " failed: " + result.getErrorMessage());
    }

    // Reached only after `finish` has written the index and flushed the stream. On any earlier
    // return, the `TemporaryFile` destructor removes the partial file.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName() + " with the new file.");
    return juce::Result::ok();
}

juce::String Mp4AacWriter::encoderVersion()
{
    // `avcodec_version` packs major, minor and micro into one integer; the `AV_VERSION_` macros
    // unpack them.
    const auto version = avcodec_version();
    return juce::String (AV_VERSION_MAJOR (version)) + "." + juce::String (AV_VERSION_MINOR (version)) + "." +
           juce::String (AV_VERSION_MICRO (version));
}

} // namespace tarnwell

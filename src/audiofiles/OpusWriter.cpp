/*
 * Encodes a float buffer to an Ogg Opus file with libopusenc. write first runs check together with
 * the length and target checks, then opens a temporary file beside the target. createEncoder
 * attaches the encoder to that stream through callbacks and sets its serial number and bitrate.
 * encodeInto then interleaves the audio block by block, feeds it to the encoder and drains it. The
 * temporary file replaces the target only after the encoder and stream have both been closed by
 * leaving their scope, so a failure at any step leaves the target as it was.
 */
#include "audiofiles/OpusWriter.h"

#include "audiofiles/EncoderWording.h"
#include "audiofiles/UnfinishedFiles.h"

#include "passes/TrackLength.h"
#include "passes/TrackMemory.h"

#include <opus.h>
#include <opusenc.h>

#include <memory>
#include <vector>

namespace tarnwell
{

namespace
{
    // The block size for interleaving; a stereo block takes 8192 × 2 = 16384 floats.
    constexpr int framesPerBlock = 8192;

    struct CommentsDeleter
    {
        void operator() (OggOpusComments* comments) const { ope_comments_destroy (comments); }
    };
    using Comments = std::unique_ptr<OggOpusComments, CommentsDeleter>;

    struct EncoderDeleter
    {
        void operator() (OggOpusEnc* encoder) const { ope_encoder_destroy (encoder); }
    };
    using Encoder = std::unique_ptr<OggOpusEnc, EncoderDeleter>;

    // The library's own words for the code, used for every encoder failure except a failed write.
    juce::String encoderError (int code)
    {
        return "libopusenc stopped: " + juce::String (ope_strerror (code)) + ".";
    }

    /** The file's pages go straight to the stream; libopusenc's close is the
        caller's business, so it has nothing to do. */
    const OpusEncCallbacks fileCallbacks{
        [] (void* stream, const unsigned char* bytes, opus_int32 length) {
            // A failed stream write returns nonzero, which libopusenc reports as OPE_WRITE_FAIL,
            // and encodeInto turns that into the disk-full message.
            return static_cast<juce::FileOutputStream*> (stream)->write (bytes, (std::size_t) length) ? 0 : 1;
        },
        [] (void*) { return 0; },
    };

    /** libopusenc set up to write into file: the serial number fixed (left
        alone, libopusenc draws one with rand()) and the bitrate aimed at,
        in the encoder's own unconstrained variable mode. */
    juce::Result createEncoder (Encoder& encoder, juce::FileOutputStream& file, int channels,
                                const OpusEncoding& encoding)
    {
        // Holds the vendor string libopusenc writes; no tags of ours yet.
        const Comments comments (ope_comments_create());
        // The comments object must exist before the encoder is created, which takes it as an
        // argument.
        if (comments == nullptr)
            return juce::Result::fail (encoderError (OPE_ALLOC_FAIL));

        int error = OPE_OK;
        // The last-but-one argument, 0, selects the mapping family for one or two channels only,
        // which is why check refuses any other count.
        encoder.reset (ope_encoder_create_callbacks (&fileCallbacks, &file, comments.get(), OpusWriter::rate,
                                                     channels, 0, &error));
        if (encoder == nullptr)
            return juce::Result::fail (encoderError (error));

        // Both ctl calls run when the list is built, before either status is looked at, and the
        // first failing status is reported. A request for 96 kbit/s sets 96000 bit/s.
        for (const auto status :
             {ope_encoder_ctl (encoder.get(), OPE_SET_SERIALNO ((opus_int32) encoding.serialNumber)),
              ope_encoder_ctl (encoder.get(), OPUS_SET_BITRATE (encoding.kbps * 1000))})
            if (status != OPE_OK)
                return juce::Result::fail (encoderError (status));
        return juce::Result::ok();
    }

    /** Feeds buffer to encoder a block at a time, then drains it: the last
        pages carry the end's granule position. */
    juce::Result encodeInto (juce::FileOutputStream& file, OggOpusEnc* encoder,
                             const juce::AudioBuffer<float>& buffer, std::atomic<float>* progress)
    {
        const int channels = buffer.getNumChannels();
        const int length = buffer.getNumSamples();
        // One block's interleaved frames, reused for every block; a last block shorter than 8192
        // frames fills only its first count * channels entries.
        std::vector<float> interleaved ((std::size_t) (framesPerBlock * channels));
        int failure = OPE_OK;

        const bool encodedAll = TrackLength::forEachPiece (
            length, framesPerBlock,
            [&] (int start, int count)
            {
                // Channel ch of frame i goes to index i * channels + ch; for stereo, frame 3's
                // right sample lands at index 7.
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < count; ++i)
                        interleaved[(std::size_t) (i * channels + ch)] = buffer.getSample (ch, start + i);
                failure = ope_encoder_write_float (encoder, interleaved.data(), count);
                // A write failure can show up either as the encoder's status or as the stream's
                // state, so both are checked before the next block.
                if (failure != OPE_OK || file.getStatus().failed())
                    return false;
                TrackMemory::boundResident();
                if (progress != nullptr)
                    progress->store ((float) ((double) (start + count) / (double) length));
                return true;
            });
        // Draining runs only when every block went in. It writes the buffered audio and the
        // closing pages that carry the end granule position.
        if (encodedAll)
            failure = ope_encoder_drain (encoder);
        // A library error is reported in the library's words, while a failed write, whether seen
        // by the encoder or in the stream's state, gets the disk-full message instead.
        if (failure != OPE_OK && failure != OPE_WRITE_FAIL)
            return juce::Result::fail (encoderError (failure));
        if (!encodedAll || failure == OPE_WRITE_FAIL || file.getStatus().failed())
            return juce::Result::fail ("The audio could not be written; the disk may be full.");

        // Flushing can fail on its own, so the status is read after it.
        file.flush();
        return file.getStatus();
    }
} // namespace

// Limits enforced: one or two channels, exactly 48000 Hz, and a bitrate inside OpusEncoding's
// range. For example, a 44100 Hz master fails with a request to convert it first.
juce::Result OpusWriter::check (int channels, double sampleRate, const OpusEncoding& encoding)
{
    if (channels < 1 || channels > 2)
        return juce::Result::fail ("Opus masters hold one or two channels; this master has " +
                                   juce::String (channels) + ".");
    if (sampleRate != (double) rate)
        return juce::Result::fail ("Opus masters are encoded at 48 kHz; this master is at " +
                                   EncoderWording::hertz (sampleRate) + " and must be converted first.");
    if (encoding.kbps < OpusEncoding::lowestKbps || encoding.kbps > OpusEncoding::highestKbps)
        return juce::Result::fail ("Opus masters are encoded at " + juce::String (OpusEncoding::lowestKbps) +
                                   " to " + juce::String (OpusEncoding::highestKbps) + " kbit/s, not " +
                                   juce::String (encoding.kbps) + " kbit/s.");
    return juce::Result::ok();
}

juce::Result OpusWriter::write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                const juce::File& target, const OpusEncoding& encoding,
                                std::atomic<float>* progress)
{
    const int channels = buffer.getNumChannels();
    // All three checks are built before any is tested, and the first failure in list order is the
    // one returned.
    for (const auto& request : {check (channels, sampleRate, encoding),
                                TrackLength::checkMaster (buffer.getNumSamples(), sampleRate),
                                EncoderWording::checkTarget (target)})
        if (request.failed())
            return request;

    // Deleted by its destructor unless it has been renamed over the target,
    // and by a signal that ends the program (when it asks for that).
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const UnfinishedFiles::Entry unfinished (temporary.getFile());

    {
        // The stream lives only in this block, so it is closed before the temporary file is
        // renamed over the target.
        juce::FileOutputStream file (temporary.getFile());
        if (!file.openedOk())
            return juce::Result::fail ("Cannot write to " + target.getParentDirectory().getFullPathName() +
                                       ": " + file.getStatus().getErrorMessage());

        // Declared after the stream, so the encoder is destroyed first, while the stream its
        // callbacks write into still exists.
        Encoder encoder;
        auto result = createEncoder (encoder, file, channels, encoding);
        if (result.wasOk())
            result = encodeInto (file, encoder.get(), buffer, progress);
        if (result.failed())
            return juce::Result::fail ("Writing " + target.getFullPathName() +
                                       " failed: " + result.getErrorMessage());
    }

    // Reached only when encoding succeeded. A failed return before this point leaves the temporary
    // file to its destructor and the target untouched.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName() + " with the new file.");
    return juce::Result::ok();
}

// Both libraries' own version strings, joined with a comma.
juce::String OpusWriter::encoderVersion()
{
    return juce::String (ope_get_version_string()) + ", " + opus_get_version_string();
}

} // namespace tarnwell

/*
 * Writes a stereo or mono float buffer as a gapless MP3 through LAME. `write` first runs `check`,
 * the track-length check and the target check. It then builds one LAME encoder and streams the
 * buffer through it into a hidden temporary file. It flushes the encoder and goes back to byte 0
 * to lay LAME's information tag over the first frame. Only after all of that does it rename the
 * file over the target. `sampleRates` and `bitratesAt` are the tables that `check`, `checkBitrate`
 * and the failure messages all read from.
 */
#include "audiofiles/LameMp3Writer.h"

#include "audiofiles/EncoderWording.h"
#include "audiofiles/UnfinishedFiles.h"

#include "passes/TrackLength.h"
#include "passes/TrackMemory.h"

#include <lame.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tarnwell
{

namespace
{
    // Samples per channel given to LAME in one call. It also sizes the one output buffer that
    // every call reuses.
    constexpr int framesPerBlock = 8192;

    /** What LAME asks of an output buffer for frames input frames, at worst. */
    constexpr int encodedBytesFor (int frames)
    {
        // For the 8192-frame blocks used here this is 8192 + 2048 + 7200 = 17440 bytes. The flush
        // writes into the same buffer.
        return frames + frames / 4 + 7200;
    }

    /** The information tag is one frame: at most 1441 bytes (MPEG-1, 320 kbit/s, 32 kHz). */
    constexpr int infoTagBytes = 2048;

    // Rates at or above this take MPEG-1's bitrate table in `bitratesAt`. So 32000 gets 32 to 320
    // kbit/s, and 24000 gets 8 to 160.
    constexpr int lowestMpeg1Rate = 32000;

    // Lets `std::unique_ptr` call `lame_close` when the encoder goes out of scope, including on
    // every early return. `unique_ptr` never calls it on null.
    struct LameDeleter
    {
        void operator() (lame_global_flags* flags) const { lame_close (flags); }
    };
    using Lame = std::unique_ptr<lame_global_flags, LameDeleter>;

    // Checks only the bitrate side of encoding; `rate` is a rate `check` has already found in
    // `sampleRates`.
    juce::Result checkBitrate (int rate, const Mp3Encoding& encoding)
    {
        if (encoding.variableBitrate)
        {
            // Variable bitrate checks only that the quality lies inside `Mp3Encoding`'s bounds,
            // whatever the rate.
            if (encoding.vbrQuality < Mp3Encoding::highestVbrQuality ||
                encoding.vbrQuality > Mp3Encoding::lowestVbrQuality)
                return juce::Result::fail ("MP3's variable bitrate runs from V" +
                                           juce::String (Mp3Encoding::highestVbrQuality) + " to V" +
                                           juce::String (Mp3Encoding::lowestVbrQuality) + ", not V" +
                                           juce::String (encoding.vbrQuality) + ".");
            return juce::Result::ok();
        }

        // For a rate outside `sampleRates` this would be empty, but `check` never passes one.
        const auto bitrates = LameMp3Writer::bitratesAt (rate);
        if (bitrates.contains (encoding.kbps))
            return juce::Result::ok();

        const auto range = juce::String (bitrates.getFirst()) + " to " + juce::String (bitrates.getLast());
        // A bitrate outside the table's span gets the range message. For example, 8 kbit/s at
        // 44100 falls below 32 and is reported as "32 to 320".
        if (encoding.kbps < bitrates.getFirst() || encoding.kbps > bitrates.getLast())
            return juce::Result::fail ("MP3 at " + EncoderWording::kilohertz (rate) + " holds " + range +
                                       " kbit/s, not " + juce::String (encoding.kbps) + " kbit/s.");
        // A bitrate inside the span but missing from the table gets the full list. For example,
        // 100 kbit/s at 44100 lies between 96 and 112.
        return juce::Result::fail (
            "MP3 has no bitrate of " + juce::String (encoding.kbps) + " kbit/s; at " +
            EncoderWording::kilohertz (rate) + " it holds " +
            EncoderWording::listed (bitrates, [] (int kbps) { return juce::String (kbps); }) + " kbit/s.");
    }

    /** LAME set up for the whole request: the input's rate kept (LAME would
        otherwise resample low bitrates), the information tag on, and no ID3
        tag of its own; null when LAME refuses the settings. */
    Lame createEncoder (int channels, int rate, const Mp3Encoding& encoding)
    {
        // `lame_init` may fail for lack of memory, so null is checked before any setter touches
        // the flags.
        Lame lame (lame_init());
        if (lame == nullptr)
            return nullptr;

        auto* flags = lame.get();
        lame_set_num_channels (flags, channels);
        lame_set_in_samplerate (flags, rate);
        // Setting the output rate equal to the input rate stops LAME from choosing a lower rate
        // for low bitrates.
        lame_set_out_samplerate (flags, rate);
        // Mono input is encoded as MONO; two channels are encoded as joint stereo.
        lame_set_mode (flags, channels == 1 ? MONO : JOINT_STEREO);
        // The information tag written here is what makes the file gapless. Its frame is later
        // filled in by `lame_get_lametag_frame`.
        lame_set_bWriteVbrTag (flags, 1);
        lame_set_write_id3tag_automatic (flags, 0);

        if (encoding.variableBitrate)
        {
            lame_set_VBR (flags, vbr_default);
            lame_set_VBR_quality (flags, (float) encoding.vbrQuality);
        }
        else
        {
            lame_set_VBR (flags, vbr_off);
            lame_set_brate (flags, encoding.kbps);
        }

        // A negative result means LAME refused the settings. Returning null lets the deleter close
        // the half-set encoder.
        if (lame_init_params (flags) < 0)
            return nullptr;
        return lame;
    }

    juce::String lameError (int code)
    {
        return "LAME stopped with error " + juce::String (code) + ".";
    }

    /** Encodes buffer into file, then puts the information tag over the empty
        frame LAME left for it at the start. */
    juce::Result encodeInto (juce::FileOutputStream& file, lame_global_flags* lame,
                             const juce::AudioBuffer<float>& buffer, std::atomic<float>* progress)
    {
        // The buffer holds one or two channels, as `check` already required.
        const int channels = buffer.getNumChannels();
        const int length = buffer.getNumSamples();
        std::vector<unsigned char> encoded ((std::size_t) encodedBytesFor (framesPerBlock));
        // Keeps LAME's own negative code apart from a failed disk write, since both stop the pass
        // with false.
        int failure = 0;

        const bool encodedAll = TrackLength::forEachPiece (
            length, framesPerBlock,
            [&] (int start, int count)
            {
                const auto* left = buffer.getReadPointer (0, start);
                // For mono, `channels - 1` is 0, so both pointers read the same channel.
                const auto* right = buffer.getReadPointer (channels - 1, start);
                const int bytes = lame_encode_buffer_ieee_float (lame, left, right, count, encoded.data(),
                                                                 (int) encoded.size());
                if (bytes < 0)
                {
                    failure = bytes;
                    return false;
                }
                if (!file.write (encoded.data(), (std::size_t) bytes))
                    return false;
                // Called once per block, after the block's bytes have reached the file.
                TrackMemory::boundResident();
                if (progress != nullptr)
                    progress->store ((float) ((double) (start + count) / (double) length));
                return true;
            });
        if (failure != 0)
            return juce::Result::fail (lameError (failure));
        if (!encodedAll)
            return juce::Result::fail ("The audio could not be written; the disk may be full.");

        // Flushing emits the last buffered frames. It must come before the tag is fetched, because
        // the tag states totals known only after the flush.
        const int flushed = lame_encode_flush (lame, encoded.data(), (int) encoded.size());
        if (flushed < 0)
            return juce::Result::fail (lameError (flushed));
        if (!file.write (encoded.data(), (std::size_t) flushed))
            return juce::Result::fail ("The audio could not be written; the disk may be full.");

        unsigned char tag[infoTagBytes];
        // The tag is fetched only after all audio and the flush have been written. A size of 0, or
        // one larger than the buffer, is treated as no tag.
        const auto tagBytes = lame_get_lametag_frame (lame, tag, sizeof (tag));
        if (tagBytes == 0 || tagBytes > sizeof (tag))
            return juce::Result::fail ("LAME gave no information tag.");
        // Seeks back to byte 0 and overwrites the frame LAME reserved there. The stream position
        // is left at the tag's end, and the file's length does not change.
        if (!file.setPosition (0) || !file.write (tag, tagBytes))
            return juce::Result::fail ("The information tag could not be written.");

        // Any write error that the stream has recorded shows up in `getStatus`, which is returned
        // as the result.
        file.flush();
        return file.getStatus();
    }
} // namespace

// The static table is built once on first call and shared by every later call.
const juce::Array<int>& LameMp3Writer::sampleRates()
{
    static const juce::Array<int> rates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return rates;
}

juce::Array<int> LameMp3Writer::bitratesAt (int sampleRate)
{
    // An unknown rate yields an empty array, so `checkBitrate`'s messages never read from it.
    if (!sampleRates().contains (sampleRate))
        return {};
    if (sampleRate >= lowestMpeg1Rate)
        return {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
}

juce::Result LameMp3Writer::check (int channels, double sampleRate, const Mp3Encoding& encoding)
{
    if (channels < 1 || channels > 2)
        return juce::Result::fail ("MP3 files hold one or two channels; this master has " +
                                   juce::String (channels) + ".");

    // Compared as doubles: a rate that is no whole number, or no number at all, is not cast.
    const auto& rates = sampleRates();
    // For example, 44100.0 finds 44100, while 44100.5 finds nothing and takes the failure below.
    const auto* held =
        std::find_if (rates.begin(), rates.end(), [&] (int rate) { return rate == sampleRate; });
    if (held == rates.end())
        return juce::Result::fail ("MP3 cannot hold a sample rate of " + EncoderWording::hertz (sampleRate) +
                                   "; it holds " +
                                   EncoderWording::listed (sampleRates(), EncoderWording::kilohertz) + ".");

    // `*held` is the matched table entry, so the rate passed on is an exact int.
    return checkBitrate (*held, encoding);
}

juce::Result LameMp3Writer::write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   const juce::File& target, const Mp3Encoding& encoding,
                                   std::atomic<float>* progress)
{
    const int channels = buffer.getNumChannels();
    // All three checks are built before the loop looks at any of them. The first failure, in this
    // order, is returned.
    for (const auto& request : {check (channels, sampleRate, encoding),
                                TrackLength::checkMaster (buffer.getNumSamples(), sampleRate),
                                EncoderWording::checkTarget (target)})
        if (request.failed())
            return request;

    // The cast is exact, because `check` has already matched `sampleRate` to a whole-number table
    // entry.
    const auto lame = createEncoder (channels, (int) sampleRate, encoding);
    if (lame == nullptr)
        return juce::Result::fail ("LAME cannot encode " + encoding.describe() + " at " +
                                   EncoderWording::hertz (sampleRate) + ".");

    // Deleted by its destructor unless it has been renamed over the target,
    // and by a signal that ends the program (when it asks for that).
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const UnfinishedFiles::Entry unfinished (temporary.getFile());

    {
        // The stream lives in its own scope so it is flushed and closed before the temporary file
        // is renamed over the target.
        juce::FileOutputStream file (temporary.getFile());
        if (!file.openedOk())
            return juce::Result::fail ("Cannot write to " + target.getParentDirectory().getFullPathName() +
                                       ": " + file.getStatus().getErrorMessage());

        // On failure, the `TemporaryFile` destructor removes the partial file and the target is
        // left untouched.
        if (const auto result = encodeInto (file, lame.get(), buffer, progress); result.failed())
            return juce::Result::fail ("Writing " + target.getFullPathName() +
                                       " failed: " + result.getErrorMessage());
    }

    // Runs only after every byte, including the tag, has been written and the stream closed.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName() + " with the new file.");
    return juce::Result::ok();
}

juce::String LameMp3Writer::lameVersion()
{
    // Returns LAME's own version string, as the linked library reports it.
    return get_lame_version();
}

} // namespace tarnwell

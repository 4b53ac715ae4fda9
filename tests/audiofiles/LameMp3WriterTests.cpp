// MP3 masters encoded by LAME, decoded by ffmpeg and by our own reader (which
// owe nothing to each other): each gives back exactly the samples written, in
// time with them, at the bitrate asked for.
#include "audiofiles/LameMp3Writer.h"
#include "audiofiles/Mpg123AudioFormat.h"
#include "support/CommandLineTools.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "support/EncodedFileChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <string_view>

namespace tarnwell
{
namespace
{
    // The true argument hands ownership of the new stream to the reader, and readAll receives the
    // reader inside a unique_ptr.
    juce::AudioBuffer<float> decodeWithOwnReader (const juce::File& file)
    {
        return test::readAll (std::unique_ptr<juce::AudioFormatReader> (
            Mpg123AudioFormat().createReaderFor (new juce::FileInputStream (file), true)));
    }

    struct RoundTrip
    {
        const char* name;
        int rate;
        int channels;
        Mp3Encoding encoding;
    };

    // Covers CBR and VBR at both 44.1 kHz and 48 kHz, in mono and in stereo, plus one 22.05 kHz
    // stereo encode at 64 kbit/s.
    const RoundTrip roundTrips[] = {
        {"CBR 320, 44.1 kHz stereo", 44100, 2, Mp3Encoding::constant (320)},
        {"CBR 128, 44.1 kHz mono", 44100, 1, Mp3Encoding::constant (128)},
        {"CBR 320, 48 kHz mono", 48000, 1, Mp3Encoding::constant (320)},
        {"CBR 128, 48 kHz stereo", 48000, 2, Mp3Encoding::constant (128)},
        {"VBR V0, 44.1 kHz stereo", 44100, 2, Mp3Encoding::variable (0)},
        {"VBR V4, 48 kHz stereo", 48000, 2, Mp3Encoding::variable (4)},
        {"VBR V4, 44.1 kHz mono", 44100, 1, Mp3Encoding::variable (4)},
        {"VBR V0, 48 kHz mono", 48000, 1, Mp3Encoding::variable (0)},
        {"MPEG-2 CBR 64, 22.05 kHz stereo", 22050, 2, Mp3Encoding::constant (64)},
    };

    /** ffprobe's word on the stream's bitrate, in bit/s. */
    int probedBitrate (const juce::File& file)
    {
        // ffprobe prints only the first audio stream's bit_rate, as a bare CSV value with no key.
        const auto output =
            test::runTool ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=bit_rate", "-of", "csv=p=0", file.getFullPathName()});
        // A failed run yields 0, which the exact CBR check later rejects.
        return output.has_value() ? output->trim().getIntValue() : 0;
    }

    /** The name of the information tag that opens the file: "Xing" for a
        variable bitrate, "Info" for a constant one; empty when there is none. */
    juce::String infoTagOf (const juce::File& file)
    {
        const auto data = test::bytesOf (file);
        // The tag follows the first frame's header and side information, at most 36 bytes in.
        const auto* bytes = static_cast<const char*> (data.getData());
        // Only the first 40 bytes are searched, or fewer if the file is shorter.
        const std::string_view opening (bytes, std::min<std::size_t> (data.getSize(), 40));
        // "Xing" is tried first, so an opening that contains both names reports "Xing".
        for (const auto* name : {"Xing", "Info"})
            if (opening.find (name) != std::string_view::npos)
                return name;
        return {};
    }
} // namespace

class LameMp3Writing : public ::testing::Test
{
protected:
    test::TemporaryFolder folder;
};

TEST_F (LameMp3Writing, DecodesToTheSamplesWrittenInTimeAtTheBitrateAsked)
{
    for (const auto& row : roundTrips)
    {
        SCOPED_TRACE (row.name);
        const auto source = test::sweeps (row.channels, row.rate);
        const auto mp3 = folder.file ("master.mp3");
        // A successful write must leave progress at exactly 1.0.
        std::atomic<float> progress{0.0f};
        const auto written = LameMp3Writer::write (source, row.rate, mp3, row.encoding, &progress);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (progress.load(), 1.0f);
        EXPECT_EQ (infoTagOf (mp3), row.encoding.variableBitrate ? "Xing" : "Info");

        // The two decoders are checked separately, and each must match the source on its own.
        const std::pair<const char*, juce::AudioBuffer<float>> decodings[] = {
            {"ffmpeg", test::decodeWithFfmpeg (mp3, folder.file ("decoded.raw"))},
            {"own reader", decodeWithOwnReader (mp3)},
        };
        juce::String figures;
        for (const auto& [decoder, decoded] : decodings)
        {
            SCOPED_TRACE (decoder);
            ASSERT_EQ (decoded.getNumChannels(), row.channels);
            ASSERT_EQ (decoded.getNumSamples(), source.getNumSamples()) << "delay and padding removed";
            // The correlation search allows lags of up to 2400 samples either way; a peak at lag
            // zero means the channel is not shifted.
            for (int ch = 0; ch < row.channels; ++ch)
                EXPECT_EQ (test::peakCorrelationLag (source.getReadPointer (ch), decoded.getReadPointer (ch),
                                                     source.getNumSamples(), 2400),
                           0)
                    << "channel " << ch << " in time with the source";
            // A residual of at least 15 dB is required from each decoder; the figure is printed to
            // one decimal place.
            const auto residual = test::residualDb (decoded, source);
            EXPECT_GE (residual, 15.0) << "the decoding sounds like the source";
            figures += juce::String (decoder) + " " + juce::String (residual, 1) + " dB; ";
        }

        const auto bitrate = probedBitrate (mp3);
        // A VBR stream has no single bitrate, so only CBR rows are checked exactly. For example,
        // constant(128) must probe as 128000 bit/s.
        if (!row.encoding.variableBitrate)
        {
            EXPECT_EQ (bitrate, row.encoding.kbps * 1000);
        }
        // Integer division prints whole kbit/s, so 128000 bit/s prints as 128.
        std::cout << "[ mp3      ] " << row.name << ": residual " << figures << juce::String (bitrate / 1000)
                  << " kbit/s, " << mp3.getSize() << " bytes" << std::endl;
    }
}

TEST_F (LameMp3Writing, TheSameMasterAndEncodingGiveTheSameBytes)
{
    // Both a CBR and a VBR encoding must be deterministic: two writes of the same master must
    // produce identical bytes.
    for (const auto& encoding : {Mp3Encoding::constant (256), Mp3Encoding::variable (2)})
    {
        SCOPED_TRACE (encoding.describe());
        const auto source = test::makeTestSignal (2, 44100, 44100.0);
        const auto first = folder.file ("first.mp3");
        const auto second = folder.file ("second.mp3");
        ASSERT_TRUE (LameMp3Writer::write (source, 44100.0, first, encoding).wasOk());
        ASSERT_TRUE (LameMp3Writer::write (source, 44100.0, second, encoding).wasOk());
        EXPECT_GT (first.getSize(), 0);
        EXPECT_TRUE (test::bytesOf (first) == test::bytesOf (second));
    }
}

TEST_F (LameMp3Writing, ReplacesAnOldFileWholeAndLeavesNothingElse)
{
    const auto mp3 = folder.file ("master.mp3");
    // One MiB of 0x5a bytes is far larger than the sweep's MP3. A smaller size afterwards shows
    // the file was replaced whole rather than written over, which would leave the old tail behind.
    juce::MemoryBlock old (1 << 20);
    old.fillWith (0x5a);
    ASSERT_TRUE (mp3.replaceWithData (old.getData(), old.getSize()));

    const auto source = test::sweeps (2, 44100.0);
    ASSERT_TRUE (LameMp3Writer::write (source, 44100.0, mp3, Mp3Encoding::constant (128)).wasOk());
    EXPECT_LT (mp3.getSize(), (juce::int64) old.getSize());
    EXPECT_EQ (decodeWithOwnReader (mp3).getNumSamples(), source.getNumSamples());
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (LameMp3Writing, RefusesWhatMp3CannotHoldBeforeWritingAnything)
{
    struct Refusal
    {
        int channels;
        double rate;
        Mp3Encoding encoding;
        const char* says;
    };
    // Covers a channel count, the bitrate range at each layer, a value missing from the bitrate
    // table, unsupported, fractional, zero and infinite rates, and VBR quality just outside V0 to
    // V4.
    const Refusal refusals[] = {
        {3, 44100.0, Mp3Encoding::constant (320), "one or two channels; this master has 3"},
        {2, 22050.0, Mp3Encoding::constant (320), "MP3 at 22.05 kHz holds 8 to 160 kbit/s, not 320"},
        {1, 44100.0, Mp3Encoding::constant (16), "MP3 at 44.1 kHz holds 32 to 320 kbit/s, not 16"},
        {2, 48000.0, Mp3Encoding::constant (150), "no bitrate of 150 kbit/s"},
        {2, 96000.0, Mp3Encoding::constant (320), "cannot hold a sample rate of 96000 Hz"},
        {2, 44100.5, Mp3Encoding::constant (320), "cannot hold a sample rate of 44100.5 Hz"},
        {1, 0.0, Mp3Encoding::variable (0), "cannot hold a sample rate of 0 Hz"},
        {1, std::numeric_limits<double>::infinity(), Mp3Encoding::variable (0), "cannot hold a sample rate"},
        {2, 44100.0, Mp3Encoding::variable (5), "from V0 to V4, not V5"},
        {2, 44100.0, Mp3Encoding::variable (-1), "from V0 to V4, not V-1"},
    };

    const auto mp3 = folder.file ("master.mp3");
    const juce::String old ("the old master");
    ASSERT_TRUE (mp3.replaceWithText (old));
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE (refusal.says);
        // check and write must refuse the same inputs, and write must refuse before it touches the
        // old file.
        EXPECT_FALSE (LameMp3Writer::check (refusal.channels, refusal.rate, refusal.encoding).wasOk());
        const auto written = LameMp3Writer::write (juce::AudioBuffer<float> (refusal.channels, 1000),
                                                   refusal.rate, mp3, refusal.encoding);
        ASSERT_TRUE (written.failed());
        EXPECT_TRUE (written.getErrorMessage().contains (refusal.says)) << written.getErrorMessage();
        EXPECT_EQ (mp3.loadFileAsString(), old);
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

// For each rate from 8 to 24 kHz, 8 and 160 kbit/s are accepted and 192 refused. For 32, 44.1 and
// 48 kHz, 32 and 320 kbit/s are accepted and 8 refused.
TEST_F (LameMp3Writing, HoldsEveryRateAndTheBitratesOfItsLayer)
{
    for (const auto rate : {8000, 11025, 12000, 16000, 22050, 24000})
    {
        EXPECT_TRUE (LameMp3Writer::check (2, rate, Mp3Encoding::constant (160)).wasOk()) << rate;
        EXPECT_TRUE (LameMp3Writer::check (2, rate, Mp3Encoding::constant (8)).wasOk()) << rate;
        EXPECT_FALSE (LameMp3Writer::check (2, rate, Mp3Encoding::constant (192)).wasOk()) << rate;
    }
    for (const auto rate : {32000, 44100, 48000})
    {
        EXPECT_TRUE (LameMp3Writer::check (2, rate, Mp3Encoding::constant (320)).wasOk()) << rate;
        EXPECT_TRUE (LameMp3Writer::check (2, rate, Mp3Encoding::constant (32)).wasOk()) << rate;
        EXPECT_FALSE (LameMp3Writer::check (2, rate, Mp3Encoding::constant (8)).wasOk()) << rate;
    }
    // VBR is accepted at both ends of its quality range, V0 and V4, at a low rate of 16 kHz in
    // mono.
    for (const auto quality : {0, 4})
        EXPECT_TRUE (LameMp3Writer::check (1, 16000, Mp3Encoding::variable (quality)).wasOk()) << quality;
}

} // namespace tarnwell

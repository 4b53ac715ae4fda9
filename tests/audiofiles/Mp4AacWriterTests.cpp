// AAC masters in MP4 files, encoded by FFmpeg's own encoder through our
// writer and read back by our own reader and by FFmpeg's command-line tools:
// each gives back exactly the samples written, in time with them, at about the
// bitrate asked for.
#include "audiofiles/Mp4AacWriter.h"
#include "audiofiles/Mp4AudioFormatReader.h"
#include "support/CommandLineTools.h"
#include "support/TestFiles.h"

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
    // Opens the file with Mp4AudioFormatReader directly. When the reader does not open, an empty
    // buffer with no channels and no samples comes back, so the length and channel checks that
    // follow fail instead of reading through a closed reader.
    juce::AudioBuffer<float> decodeWithOwnReader (const juce::File& file)
    {
        auto reader = std::make_unique<Mp4AudioFormatReader> (new juce::FileInputStream (file));
        if (!reader->isOpen())
            return {};
        return test::readAll (std::move (reader));
    }

    // One encoding case: a label for SCOPED_TRACE and the printed lines, the sample rate in Hz,
    // the channel count, and the bitrate in kbit/s that is passed to AacEncoding::at.
    struct RoundTrip
    {
        const char* name;
        int rate;
        int channels;
        int kbps;
    };

    // Mono at 320 kbit/s is past what the encoder spends on one channel at
    // these rates, and refused below.
    const RoundTrip roundTrips[] = {
        {"128 kbit/s, 44.1 kHz stereo", 44100, 2, 128}, {"256 kbit/s, 44.1 kHz stereo", 44100, 2, 256},
        {"320 kbit/s, 44.1 kHz stereo", 44100, 2, 320}, {"128 kbit/s, 48 kHz stereo", 48000, 2, 128},
        {"256 kbit/s, 48 kHz stereo", 48000, 2, 256},   {"320 kbit/s, 48 kHz stereo", 48000, 2, 320},
        {"128 kbit/s, 44.1 kHz mono", 44100, 1, 128},   {"256 kbit/s, 44.1 kHz mono", 44100, 1, 256},
        {"128 kbit/s, 48 kHz mono", 48000, 1, 128},     {"256 kbit/s, 48 kHz mono", 48000, 1, 256},
    };

    constexpr double pi = juce::MathConstants<double>::pi;

    /** Three seconds of something like music: a new chord of rich tones every
        quarter second, decaying, over a soft, dull hit on each beat; the
        channels differ. */
    juce::AudioBuffer<float> musicLike (int channels, double rate)
    {
        // At 44100 Hz the buffer is 132300 samples long and a beat is 11025 samples, so twelve
        // beats run twice through the six roots.
        const int length = (int) (3.0 * rate);
        const int beat = (int) (0.25 * rate);
        juce::AudioBuffer<float> buffer (channels, length);
        // The fixed seed gives the same noise, and so the same signal, on every run.
        juce::Random random (7);
        // dull is low-passed noise: each sample moves it 5 % of the way toward a fresh random
        // value in [-1, 1), so it stays within that range and loses its highs.
        double dull = 0.0;
        const double roots[] = {110.0, 146.8, 98.0, 130.8, 164.8, 123.5};
        for (int i = 0; i < length; ++i)
        {
            const int step = i / beat;
            // t starts again at zero on each beat, so the chord's decay and the hit's decay both
            // restart every quarter second.
            const double t = (i % beat) / rate;
            const double root = roots[step % 6];
            dull += 0.05 * (random.nextDouble() * 2.0 - 1.0 - dull);
            // The hit decays at 40 per second: after 0.1 s it is exp(-4), about 2 % of its start.
            const double hit = dull * std::exp (-t * 40.0);
            for (int ch = 0; ch < channels; ++ch)
            {
                double tones = 0.0;
                // Four chord tones at ratios 1, 1.25, 1.5 and 2, each with eight harmonics at
                // 1/harmonic. For the 110 Hz root, the octave's eighth harmonic lands at 1760 Hz.
                // Channel ch is detuned by 0.2 % per channel, which makes the channels differ.
                for (const double ratio : {1.0, 1.25, 1.5, 2.0})
                    for (int harmonic = 1; harmonic <= 8; ++harmonic)
                        tones +=
                            std::sin (2.0 * pi * root * ratio * harmonic * (1.0 + 0.002 * ch) * i / rate) /
                            harmonic;
                // The harmonics sum to at most 4 × 2.718 ≈ 10.87. Times 0.06 that is about 0.65,
                // and the hit adds at most 0.05, so the value stays near 0.7 and below full scale.
                const double value = 0.06 * tones * std::exp (-t * 3.0) + 0.05 * hit * (ch == 0 ? 1.0 : 0.8);
                buffer.setSample (ch, i, (float) value);
            }
        }
        return buffer;
    }

    /** ffprobe's word on one of the audio stream's entries. */
    juce::String probed (const juce::File& file, const char* entry)
    {
        // Asks for a single entry of the first audio stream, printed bare without a section
        // prefix, for example "aac" for codec_name.
        const auto output =
            test::runTool ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            juce::String ("stream=") + entry, "-of", "csv=p=0", file.getFullPathName()});
        // When runTool gives back no output, the result is an empty string, so the comparisons
        // fail rather than touch an empty optional.
        return output.has_value() ? output->trim() : juce::String();
    }

} // namespace

// Each test gets its own temporary folder, and the file counts below expect it to hold only the
// files the test itself makes.
class Mp4AacWriting : public ::testing::Test
{
protected:
    test::TemporaryFolder folder;
};

TEST_F (Mp4AacWriting, DecodesToTheSamplesWrittenInTime)
{
    for (const auto& row : roundTrips)
    {
        SCOPED_TRACE (row.name);
        const auto source = test::sweeps (row.channels, row.rate);
        const auto m4a = folder.file ("master.m4a");
        // The writer updates this while it encodes. After a successful write it must read exactly
        // 1.0.
        std::atomic<float> progress{0.0f};
        const auto written =
            Mp4AacWriter::write (source, row.rate, m4a, AacEncoding::at (row.kbps), &progress);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (progress.load(), 1.0f);

        EXPECT_EQ (probed (m4a, "codec_name"), "aac");
        EXPECT_EQ (probed (m4a, "duration_ts"), juce::String (source.getNumSamples()))
            << "the edit list keeps exactly the samples written";

        // FFmpeg's command line drops the encoder's delay but decodes the
        // padding past the end too; our reader stops at the end.
        const auto ours = decodeWithOwnReader (m4a);
        const auto ffmpeg = test::decodeWithFfmpeg (m4a, folder.file ("decoded.raw"));
        // Label and buffer pairs, so both decodings go through the same checks. The buffers are
        // held by reference and not copied.
        const std::pair<const char*, const juce::AudioBuffer<float>&> decodings[] = {
            {"own reader", ours},
            {"ffmpeg", ffmpeg},
        };
        // Only our reader's length must match exactly. FFmpeg's decoding may run longer with
        // padding, so the loop below asks only for at least the source's length.
        ASSERT_EQ (ours.getNumSamples(), source.getNumSamples()) << "delay and padding removed";
        juce::String figures;
        for (const auto& [decoder, decoded] : decodings)
        {
            SCOPED_TRACE (decoder);
            ASSERT_EQ (decoded.getNumChannels(), row.channels);
            ASSERT_GE (decoded.getNumSamples(), source.getNumSamples());
            // A lag of zero means the decoding is not shifted against the source, which shows the
            // encoder's delay was taken off exactly.
            for (int ch = 0; ch < row.channels; ++ch)
                EXPECT_EQ (test::peakCorrelationLag (source.getReadPointer (ch), decoded.getReadPointer (ch),
                                                     source.getNumSamples(), 2400),
                           0)
                    << "channel " << ch << " in time with the source";
            const auto residual = test::residualDb (decoded, source);
            EXPECT_GE (residual, 15.0) << "the decoding sounds like the source";
            // Both decoders' residuals are collected into one printed line per row, together with
            // the file size.
            figures += juce::String (decoder) + " " + juce::String (residual, 1) + " dB; ";
        }
        std::cout << "[ aac      ] " << row.name << ": residual " << figures << m4a.getSize() << " bytes"
                  << std::endl;
    }
}

// Measured on the music-like signal, not on sweeps. Each row's probed bitrate must fall within 10
// % of what was asked.
TEST_F (Mp4AacWriting, SpendsAboutTheBitrateAskedOnMusic)
{
    // In mono the encoder stops short of 256 kbit/s (about 215 on this music).
    const RoundTrip rows[] = {
        {"128 kbit/s, 44.1 kHz stereo", 44100, 2, 128}, {"256 kbit/s, 44.1 kHz stereo", 44100, 2, 256},
        {"320 kbit/s, 44.1 kHz stereo", 44100, 2, 320}, {"128 kbit/s, 48 kHz stereo", 48000, 2, 128},
        {"320 kbit/s, 48 kHz stereo", 48000, 2, 320},   {"128 kbit/s, 44.1 kHz mono", 44100, 1, 128},
        {"128 kbit/s, 48 kHz mono", 48000, 1, 128},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto m4a = folder.file ("master.m4a");
        ASSERT_TRUE (Mp4AacWriter::write (musicLike (row.channels, row.rate), row.rate, m4a,
                                          AacEncoding::at (row.kbps))
                         .wasOk());
        // ffprobe reports bit_rate in bit/s, so dividing by 1000 gives kbit/s. A missing entry
        // reads as 0 and fails the check.
        const auto kbps = probed (m4a, "bit_rate").getDoubleValue() / 1000.0;
        // For 128 kbit/s this accepts 115.2 to 140.8 kbit/s. For 320 kbit/s it accepts 288 to 352.
        EXPECT_NEAR (kbps, row.kbps, 0.1 * row.kbps);
        std::cout << "[ aac      ] " << row.name << ": " << juce::String (kbps, 1) << " kbit/s" << std::endl;
    }
}

// Two writes of the same signal at the same encoding must be byte for byte equal, and neither may
// carry the version tags that FFmpeg's libavformat and libavcodec write.
TEST_F (Mp4AacWriting, TheSameMasterAndEncodingGiveTheSameBytes)
{
    const auto source = test::makeTestSignal (2, 44100, 44100.0);
    const auto first = folder.file ("first.m4a");
    const auto second = folder.file ("second.m4a");
    ASSERT_TRUE (Mp4AacWriter::write (source, 44100.0, first, AacEncoding::at (256)).wasOk());
    ASSERT_TRUE (Mp4AacWriter::write (source, 44100.0, second, AacEncoding::at (256)).wasOk());
    EXPECT_GT (first.getSize(), 0);
    EXPECT_TRUE (test::bytesOf (first) == test::bytesOf (second));

    const auto bytes = test::bytesOf (first);
    // The whole file is viewed as text to search for the "Lavf" and "Lavc" prefixes.
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    for (const auto* version : {"Lavf", "Lavc"})
        EXPECT_EQ (text.find (version), std::string_view::npos) << "no library version named in the file";
}

// A 1 MiB file of 0x5a bytes already stands at the target. The new file must come out smaller than
// that, which shows none of the old bytes are left past the new end. It must also decode to the
// full length.
TEST_F (Mp4AacWriting, ReplacesAnOldFileWholeAndLeavesNothingElse)
{
    const auto m4a = folder.file ("master.m4a");
    juce::MemoryBlock old (1 << 20);
    old.fillWith (0x5a);
    ASSERT_TRUE (m4a.replaceWithData (old.getData(), old.getSize()));

    const auto source = test::sweeps (2, 44100.0);
    ASSERT_TRUE (Mp4AacWriter::write (source, 44100.0, m4a, AacEncoding::at (128)).wasOk());
    EXPECT_LT (m4a.getSize(), (juce::int64) old.getSize());
    EXPECT_EQ (decodeWithOwnReader (m4a).getNumSamples(), source.getNumSamples());
    // Exactly one entry remains in the folder, so no side file from the write is left behind.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// Every refusal must come both from check and from write. The old file's text must stay as it was,
// and no other file may appear.
TEST_F (Mp4AacWriting, RefusesWhatItCannotWriteBeforeWritingAnything)
{
    struct Refusal
    {
        int channels;
        double rate;
        int kbps;
        const char* says;
    };
    // Each says is a fragment that the error message must contain. The rates 44100.5 and 50000 are
    // refused even though they lie near rates that are held. For infinity, only the start of the
    // message is checked.
    const Refusal refusals[] = {
        {3, 44100.0, 256, "one or two channels; this master has 3"},
        {2, 44100.0, 64, "128 to 320 kbit/s, not 64 kbit/s"},
        {2, 48000.0, 384, "128 to 320 kbit/s, not 384 kbit/s"},
        {2, 50000.0, 256, "cannot hold a sample rate of 50000 Hz"},
        {2, 44100.5, 256, "cannot hold a sample rate of 44100.5 Hz"},
        {1, 0.0, 256, "cannot hold a sample rate of 0 Hz"},
        {1, std::numeric_limits<double>::infinity(), 256, "cannot hold a sample rate"},
        {1, 44100.0, 320, "AAC at 44.1 kHz in mono holds at most 264 kbit/s, not 320"},
        {2, 16000.0, 256, "AAC at 16 kHz in stereo holds at most 192 kbit/s, not 256"},
    };

    const auto m4a = folder.file ("master.m4a");
    const juce::String old ("the old master");
    ASSERT_TRUE (m4a.replaceWithText (old));
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE (refusal.says);
        // AacEncoding::at builds the encoding even for 64 or 384 kbit/s. It is check and write
        // that refuse those values.
        const auto encoding = AacEncoding::at (refusal.kbps);
        EXPECT_FALSE (Mp4AacWriter::check (refusal.channels, refusal.rate, encoding).wasOk());
        // A silent buffer of 1000 samples is enough, because the refusal must come before anything
        // is written.
        const auto written = Mp4AacWriter::write (juce::AudioBuffer<float> (refusal.channels, 1000),
                                                  refusal.rate, m4a, encoding);
        ASSERT_TRUE (written.failed());
        EXPECT_TRUE (written.getErrorMessage().contains (refusal.says)) << written.getErrorMessage();
        EXPECT_EQ (m4a.loadFileAsString(), old);
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

// For every rate the writer lists, check at the lowest bitrate in stereo must agree with
// highestKbpsFor. Only the rates where that bitrate fits are written, probed and read back at full
// length.
TEST_F (Mp4AacWriting, WritesEveryRateWhereTheLowestBitrateFits)
{
    const auto lowest = AacEncoding::at (AacEncoding::lowestKbps);
    for (const auto rate : Mp4AacWriter::sampleRates())
    {
        SCOPED_TRACE (rate);
        const bool fits = Mp4AacWriter::highestKbpsFor (2, rate) >= lowest.kbps;
        EXPECT_EQ (Mp4AacWriter::check (2, rate, lowest).wasOk(), fits);
        if (!fits)
            continue;

        const auto source = test::sweeps (2, rate);
        const auto m4a = folder.file ("master.m4a");
        const auto written = Mp4AacWriter::write (source, rate, m4a, lowest);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (probed (m4a, "sample_rate"), juce::String (rate));
        EXPECT_EQ (decodeWithOwnReader (m4a).getNumSamples(), source.getNumSamples());
    }
}

} // namespace tarnwell

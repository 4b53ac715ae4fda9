// MP3 masters made in rounds so that the decoded file holds the ceiling:
// hard material, the hardest for an encoder to keep under a ceiling, read
// after decoding by ffmpeg's own decoder and true-peak meter, which owe
// nothing to ours.
#include "audiofiles/EncodedMaster.h"
#include "outputstage/LoudnessMeasurement.h"
#include "outputstage/OutputStage.h"
#include "outputstage/SampleRateConverter.h"
#include "passes/Decibels.h"
#include "support/CommandLineTools.h"
#include "support/DiagnosticCapture.h"
#include "support/OutputTestSupport.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace tarnwell
{
namespace
{
    using test::aliasedSynth;
    using test::clippedDrumLoop;
    using test::fullScaleSquare;
    using test::tenDecibelsOver;
    using test::twoPi;

    // At 44.1 kHz this gives 66150 samples per channel, and makeSignal adds 77 more, for 66227 in
    // all.
    constexpr double fixtureSeconds = 1.5;

    // Pairs a label, used in traces and in the printed report, with a generator that is called
    // once per channel and sample index at a given rate.
    struct HardSignal
    {
        const char* name;
        std::function<double (int ch, int i, double rate)> sample;
    };

    // The first test runs each of these four signals at two bitrates. The later tests pick entries
    // by index: 0 is the clipped drum loop and 1 the aliased synth. Reordering the array changes
    // which material those tests use.
    const HardSignal hardSignals[] = {
        {"clipped drum loop", clippedDrumLoop},
        {"aliased synth driven into a clipper", aliasedSynth},
        {"full-scale square", fullScaleSquare},
        {"dense tones 10 dB over the ceiling", tenDecibelsOver},
    };

    // Fills each channel sample by sample from the generator and narrows each double to float. For
    // example, two channels at 96 kHz give 144077 samples each.
    juce::AudioBuffer<float> makeSignal (const HardSignal& signal, int channels, double rate)
    {
        juce::AudioBuffer<float> audio (channels, (int) (fixtureSeconds * rate) + 77);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, (float) signal.sample (ch, i, rate));
        return audio;
    }

    /** ffmpeg's true peak of file, decoded by ffmpeg and read by its ebur128
        filter, in dBTP; nothing when ffmpeg fails. */
    std::optional<double> ffmpegTruePeakDbtp (const juce::File& file)
    {
        // ffmpeg does the decoding itself, its ebur128 filter measures the true peak, and
        // ametadata prints each frame's metadata to standard output. None of these readings goes
        // through EncodedMaster's reader or meter.
        const auto output =
            test::runTool ({"ffmpeg", "-v", "error", "-nostats", "-i", file.getFullPathName(), "-af",
                            "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-", "-f", "null", "-"});
        if (!output.has_value())
            return std::nullopt;
        // Starting at zero and taking the maximum over every matching line yields the file's
        // overall peak. The found flag keeps a run that prints no reading from returning gainToDb
        // of zero.
        double peak = 0.0;
        bool found = false;
        for (const auto& line : juce::StringArray::fromLines (*output))
            if (line.startsWith ("lavfi.r128.true_peak="))
            {
                // Parses the text after the first equals sign as a number and keeps the largest
                // reading seen across all frames.
                peak = std::max (peak, line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
                found = true;
            }
        if (!found)
            return std::nullopt;
        return gainToDb (peak);
    }

    // A default-constructed value, with no samples and a rate of zero, is what decode returns when
    // no reader can be created.
    struct DecodedMp3
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
    };

    DecodedMp3 decode (const juce::File& file)
    {
        // Decodes through EncodedMaster's own reader, so the length and peak checks below see what
        // that reader gives back.
        const auto reader = EncodedMaster::createReader (file);
        if (reader == nullptr)
            return {};
        DecodedMp3 decoded{
            juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples),
            reader->sampleRate};
        // Reads the whole length from reader position 0 into the buffer's start. The two true
        // flags ask for both the left and right reader channels.
        reader->read (&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true);
        return decoded;
    }

    // Every other output setting keeps its default, so a test changes only the ceiling unless it
    // sets more fields itself.
    OutputSettings withCeiling (double dbtp)
    {
        OutputSettings settings;
        settings.ceilingDbtp = dbtp;
        return settings;
    }
} // namespace

// Each test gets a fresh temporary folder, whose child count shows that no stray files remain. It
// also gets a diagnostics capture, whose lines the rounds test counts.
class EncodedMasterTest : public ::testing::Test
{
protected:
    test::TemporaryFolder folder;
    test::DiagnosticCapture diagnostics;
};

TEST_F (EncodedMasterTest, HardMaterialAtTheLowestAndHighestBitratesDecodesUnderTheCeilingOnFfmpegsMeter)
{
    const double ceiling = -1.0;
    const double rate = 44100.0;
    // Four signals times two bitrates make eight encodes. All of them write to the same path, so
    // each one replaces the last.
    for (const auto& signal : hardSignals)
        for (const auto& encoding : {Mp3Encoding::constant (128), Mp3Encoding::constant (320)})
        {
            SCOPED_TRACE (juce::String (signal.name) + ", " + encoding.describe());
            const auto master = makeSignal (signal, 2, rate);
            const auto mp3 = folder.file ("master.mp3");
            // No round budget is passed, so write uses its default; the checks below accept any
            // count from 1 to defaultRounds.
            const auto made = EncodedMaster::write (master, rate, withCeiling (ceiling), encoding, mp3);
            ASSERT_FALSE (made.failed()) << made.error;

            EXPECT_TRUE (made.held);
            // A held result must report an excess of exactly zero, not a small negative value.
            EXPECT_EQ (made.overCeilingDb, 0.0);
            EXPECT_GE (made.rounds, 1);
            EXPECT_LE (made.rounds, EncodedMaster::defaultRounds);
            EXPECT_LE (made.decodedPeakDbtp, ceiling);
            // Stopping before the budget is spent is accepted only when the decoded peak sits at
            // least keptUnderDb below the ceiling. Only the last allowed round may keep a file
            // that merely touches the ceiling.
            if (made.rounds < EncodedMaster::defaultRounds)
            {
                EXPECT_LE (made.decodedPeakDbtp, ceiling - EncodedMaster::keptUnderDb)
                    << "kept only with room";
            }
            // The PCM master holds the ceiling as the stage promises; what the
            // encoding added is the difference of the first round.
            EXPECT_LE (made.masterPeakDbtp, ceiling);

            const auto decoded = decode (mp3);
            // Equal lengths show that encoder delay and padding were removed from the decoded
            // file.
            ASSERT_EQ (decoded.audio.getNumSamples(), master.getNumSamples()) << "gapless";
            // The reported peak must match EncodedMaster's meter on the file as it is now, to
            // within 1e-9 dB. So the figures must come from the round whose file was kept, not
            // from an earlier round.
            EXPECT_NEAR (*EncodedMaster::truePeakDbtp (decoded.audio, decoded.sampleRate, nullptr),
                         made.decodedPeakDbtp, 1.0e-9)
                << "the result describes the file kept";
            EXPECT_NEAR (made.decodedLufs, test::ebur128Loudness (decoded.audio, decoded.sampleRate), 0.01);

            // This is a second measurement, taken with ffmpeg's decoder and meter rather than the
            // ones used above.
            const auto independent = ffmpegTruePeakDbtp (mp3);
            ASSERT_TRUE (independent.has_value());
            EXPECT_LE (*independent, ceiling) << "ffmpeg's decoder and meter";

            std::cout << "[ encoded  ] " << signal.name << ", " << encoding.describe() << ": " << made.rounds
                      << " rounds, encoding took " << juce::String (made.encodingHeadroomDb, 2)
                      << " dB, decoded " << juce::String (made.decodedPeakDbtp, 2) << " dBTP (ffmpeg "
                      << juce::String (*independent, 2) << ")" << std::endl;
            // However many rounds ran, master.mp3 must be the only entry left in the folder.
            EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
                << "no round leaves a file behind";
        }
}

TEST_F (EncodedMasterTest, TheFirstRoundsOvershootIsTheHeadroomAndALaterRoundTakesItOff)
{
    // One round on hard material at a low bitrate: the encoding's overshoot
    // stays in the file, is reported, and is what a second round takes off.
    const double ceiling = -1.0;
    // Index 1 is the aliased synth driven into a clipper.
    const auto master = makeSignal (hardSignals[1], 2, 44100.0);
    // The first nullptr is the cancel flag, as the refusal test shows. The trailing 1 limits write
    // to a single round.
    const auto once =
        EncodedMaster::write (master, 44100.0, withCeiling (ceiling), Mp3Encoding::constant (128),
                              folder.file ("once.mp3"), nullptr, nullptr, 1);
    ASSERT_FALSE (once.failed()) << once.error;
    EXPECT_EQ (once.rounds, 1);
    // Headroom is the decoded peak minus the master peak. For example, a master at -1.00 dBTP that
    // decodes to -0.40 dBTP reports 0.60 dB.
    EXPECT_NEAR (once.encodingHeadroomDb, once.decodedPeakDbtp - once.masterPeakDbtp, 1.0e-12);
    EXPECT_GT (once.encodingHeadroomDb, 0.1) << "the encoder adds overshoot to this material";
    EXPECT_FALSE (once.held);
    // The excess is the decoded peak minus the ceiling; with the same numbers, -0.40 - (-1.00)
    // gives 0.60 dB.
    EXPECT_NEAR (once.overCeilingDb, once.decodedPeakDbtp - ceiling, 1.0e-12);
    EXPECT_EQ (decode (folder.file ("once.mp3")).audio.getNumSamples(), master.getNumSamples())
        << "the file is written although the ceiling was not held";

    const auto rounds = EncodedMaster::write (master, 44100.0, withCeiling (ceiling),
                                              Mp3Encoding::constant (128), folder.file ("rounds.mp3"));
    ASSERT_FALSE (rounds.failed()) << rounds.error;
    EXPECT_GT (rounds.rounds, 1);
    EXPECT_TRUE (rounds.held);
    // The multi-round write starts from the same master and encoding, so its first round must
    // reproduce the single round's headroom to within 1e-12.
    EXPECT_NEAR (rounds.encodingHeadroomDb, once.encodingHeadroomDb, 1.0e-12)
        << "measured on the first round";
    ASSERT_TRUE (rounds.stageCeilingDbtp.has_value());
    // For example, with a first-round excess of 0.60 dB, the stage must aim below -1.60 dBTP minus
    // marginDb. The 1e-9 absorbs rounding at the boundary.
    EXPECT_LT (*rounds.stageCeilingDbtp, ceiling - once.overCeilingDb - EncodedMaster::marginDb + 1.0e-9)
        << "the stage aimed lower by the excess and the margin at least";
    EXPECT_EQ (rounds.stage.ceilingDbtp, ceiling) << "the report names the ceiling asked for";

    // Each round says what it aimed at and what it decoded to.
    const auto lines = diagnostics.lines();
    // rfind starting at position 0 matches only lines that begin with the prefix.
    const auto roundLines =
        std::count_if (lines.begin(), lines.end(),
                       [] (const std::string& line) { return line.rfind ("Encoded round ", 0) == 0; });
    // Both writes log through the same capture, so the expected count is one line per round of
    // each.
    EXPECT_EQ (roundLines, once.rounds + rounds.rounds);
    // Round 1 aims at the ceiling asked for, and the values are formatted to two decimals.
    EXPECT_TRUE (diagnostics.contains (
        "Encoded round 1: CBR 128 kbit/s, stage ceiling -1.00 dBTP, decoded true peak " +
        juce::String (once.decodedPeakDbtp, 2).toStdString() + " dBTP"));
}

TEST_F (EncodedMasterTest, RoundsThatDoNotSufficeWriteTheFileAndSayByHowMuch)
{
    // Fewer rounds than this material needs at 0 dBTP and 128 kbit/s: the
    // file is still written, and what is left over is said, never hidden.
    const auto master = makeSignal (hardSignals[1], 2, 44100.0);
    // At a 0 dBTP ceiling and 128 kbit/s, the test expects budgets of both one and two rounds to
    // fall short.
    for (const int budget : {1, 2})
    {
        SCOPED_TRACE (budget);
        const auto mp3 = folder.file ("master.mp3");
        const auto made = EncodedMaster::write (master, 44100.0, withCeiling (0.0),
                                                Mp3Encoding::constant (128), mp3, nullptr, nullptr, budget);
        ASSERT_FALSE (made.failed()) << made.error;
        EXPECT_EQ (made.rounds, budget);
        EXPECT_FALSE (made.held);
        EXPECT_GT (made.overCeilingDb, 0.0);
        // With a ceiling of 0 dBTP, the excess equals the decoded peak itself.
        EXPECT_NEAR (made.overCeilingDb, made.decodedPeakDbtp, 1.0e-12);
        EXPECT_TRUE (mp3.existsAsFile());
    }
}

TEST_F (EncodedMasterTest, KeepsTheRatesMp3HoldsAndMakesHigherOnesAt48kHz)
{
    struct Case
    {
        double source;
        std::optional<int> asked;
        double made;
    };
    // With no rate asked for, rates MP3 holds are kept, while 88.2 kHz and 96 kHz become 48 kHz. A
    // rate that is asked for is used in every case, even when it goes up, as from 32 kHz to 48
    // kHz.
    const Case cases[] = {
        {44100.0, std::nullopt, 44100.0}, {48000.0, std::nullopt, 48000.0}, {32000.0, std::nullopt, 32000.0},
        {22050.0, std::nullopt, 22050.0}, {88200.0, std::nullopt, 48000.0}, {96000.0, std::nullopt, 48000.0},
        {96000.0, 44100, 44100.0},        {32000.0, 48000, 48000.0},
    };
    for (const auto& c : cases)
    {
        OutputSettings settings;
        settings.outputRate = c.asked;
        EXPECT_EQ (EncodedMaster::rateFor (c.source, settings), c.made) << c.source;
    }

    // A 96 kHz master is converted before the ceiling and decodes at 48 kHz, at the converted length.
    const auto master = makeSignal (hardSignals[0], 2, 96000.0);
    const auto mp3 = folder.file ("high.mp3");
    const auto made =
        EncodedMaster::write (master, 96000.0, withCeiling (-1.0), Mp3Encoding::variable (2), mp3);
    ASSERT_FALSE (made.failed()) << made.error;
    EXPECT_TRUE (made.held);
    EXPECT_EQ (made.stage.sampleRate, 48000.0);
    const auto decoded = decode (mp3);
    EXPECT_EQ (decoded.sampleRate, 48000.0);
    // The expected length comes from the converter's own formula, so the decoded file must be
    // exactly as long as the converted master.
    EXPECT_EQ (decoded.audio.getNumSamples(),
               SampleRateConverter::convertedLength (master.getNumSamples(), 96000.0, 48000.0));
}

TEST_F (EncodedMasterTest, TheTargetIsJudgedOnTheDecodedFile)
{
    auto settings = withCeiling (-1.0);
    settings.target = LoudnessTarget::custom (-14.0).value();
    // Three seconds at 44.1 kHz, twice as long as the 1.5-second fixtures.
    const auto master = test::makeTestSignal (2, 3 * 44100, 44100.0, 0.3f);
    const auto mp3 = folder.file ("target.mp3");
    const auto made = EncodedMaster::write (master, 44100.0, settings, Mp3Encoding::constant (192), mp3);
    ASSERT_FALSE (made.failed()) << made.error;
    ASSERT_TRUE (made.stage.achievedLufs.has_value());
    // Exact equality means the achieved loudness the stage reports is the decoded file's
    // measurement, not the PCM master's.
    EXPECT_EQ (*made.stage.achievedLufs, made.decodedLufs);
    const auto decoded = decode (mp3);
    EXPECT_NEAR (made.decodedLufs, test::ebur128Loudness (decoded.audio, decoded.sampleRate), 0.01);
    EXPECT_TRUE (made.stage.targetReached);
    // The decoded file must land within 0.5 LU of the -14 LUFS target.
    EXPECT_NEAR (made.decodedLufs, -14.0, 0.5);
}

TEST_F (EncodedMasterTest, RefusedOrCancelledLeavesTheOldFileAndNothingElse)
{
    const auto mp3 = folder.file ("master.mp3");
    const juce::String old ("the old master");
    // Known text content lets the final check detect whether any of the three calls overwrote the
    // file.
    ASSERT_TRUE (mp3.replaceWithText (old));

    const auto threeChannels = EncodedMaster::write (juce::AudioBuffer<float> (3, 4410), 44100.0,
                                                     withCeiling (-1.0), Mp3Encoding::constant (320), mp3);
    EXPECT_TRUE (threeChannels.error.contains ("one or two channels")) << threeChannels.error;

    // 22050 Hz is an MPEG-2 rate, and the expected message says its bitrates stop at 160 kbit/s.
    const auto tooHigh = EncodedMaster::write (juce::AudioBuffer<float> (2, 4410), 22050.0,
                                               withCeiling (-1.0), Mp3Encoding::constant (320), mp3);
    EXPECT_TRUE (tooHigh.error.contains ("8 to 160 kbit/s, not 320")) << tooHigh.error;

    // The flag is already set before the call, so write must notice the cancellation before it
    // replaces the old file.
    const std::atomic<bool> cancel{true};
    const auto cancelled =
        EncodedMaster::write (makeSignal (hardSignals[0], 2, 44100.0), 44100.0, withCeiling (-1.0),
                              Mp3Encoding::constant (320), mp3, &cancel);
    EXPECT_EQ (cancelled.error, "cancelled");

    EXPECT_EQ (mp3.loadFileAsString(), old);
    // Neither the refusals nor the cancellation may leave a partial or temporary file next to the
    // old one.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

} // namespace tarnwell

/*
 * Tests ComparisonLoudness, which measures integrated loudness and true peak over a sample range
 * of a shared buffer, plus short-term loudness at any position. The static compute can be
 * cancelled through an atomic flag and then returns null. measure runs in the background, and a
 * newer request takes the place of an older one, so getFigures only ever shows the latest request.
 * Results are checked against the report printed by the command-line mastering tool, against
 * silence and against tones of known relative level.
 */
#include "engine/ComparisonLoudness.h"
#include "outputstage/LoudnessMeasurement.h"
#include "support/CommandLineTools.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace tarnwell
{
namespace
{
    AudioBufferPtr readWholeFile (const juce::File& file, double& sampleRate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Returns null when no registered format can read the file. sampleRate is only written on
        // success.
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return nullptr;
        sampleRate = reader->sampleRate;
        auto buffer = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels,
                                                                  (int) reader->lengthInSamples);
        reader->read (buffer.get(), 0, buffer->getNumSamples(), 0, true, true);
        return buffer;
    }

    /** A tone of level (peak) per channel, for seconds at rate. */
    juce::AudioBuffer<float> tone (double seconds, double rate, float level, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, (int) (seconds * rate));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, level * (float) std::sin (2.0 * std::numbers::pi * 997.0 * i / rate));
        return buffer;
    }

    // Never set, so the computations in this file that receive it run to completion.
    const std::atomic<bool> notCancelled{false};

    std::shared_ptr<const ComparisonFigures> figuresOf (const juce::AudioBuffer<float>& audio, double rate,
                                                        juce::Range<int> range)
    {
        // The audio is copied into a new shared buffer, because compute takes shared ownership.
        return ComparisonLoudness::compute (std::make_shared<juce::AudioBuffer<float>> (audio), rate, range,
                                            notCancelled);
    }
} // namespace

TEST (ComparisonLoudness, EqualsTheCommandLineReportForTheSourceAndTheWrittenMaster)
{
    const test::TemporaryFolder folder;
    const auto input = folder.file ("mix.wav");
    const auto output = folder.file ("mix.master.wav");
    test::writeAudioFile (input, test::makeTestSignal (2, 48000 * 8, 48000.0, 0.5f, 3), 48000.0);

    // HOME points at the temporary folder, so the tool's files under home are created there. The
    // tool writes the master and prints its loudness report as JSON.
    const auto printed =
        test::runTool ({"env", "HOME=" + folder.get().getFullPathName(), TARNWELL_MASTER_PATH,
                        input.getFullPathName(), output.getFullPathName(), "--report", "--json", "--quiet"});
    ASSERT_TRUE (printed.has_value());
    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (*printed, report).wasOk()) << *printed;

    struct Case
    {
        const char* key;
        juce::File file;
    };
    for (const auto& c : {Case{"source", input}, Case{"result", output}})
    {
        SCOPED_TRACE (c.key);
        double rate = 0.0;
        const auto audio = readWholeFile (c.file, rate);
        ASSERT_NE (audio, nullptr);
        // The tool's figures apply to the files as written, so the measurement must run at the
        // file's own 48 kHz rate.
        EXPECT_EQ (rate, 48000.0) << "measured at the source rate";

        const auto figures =
            ComparisonLoudness::compute (audio, rate, {0, audio->getNumSamples()}, notCancelled);
        ASSERT_NE (figures, nullptr);
        ASSERT_TRUE (figures->integratedLufs.has_value());
        ASSERT_TRUE (figures->truePeakDbtp.has_value());
        EXPECT_NEAR (*figures->integratedLufs, (double) report[c.key]["integratedLufs"], 0.1);
        EXPECT_NEAR (*figures->truePeakDbtp, (double) report[c.key]["truePeakDbtp"], 0.1);
    }
    // Without a clear gap between source and result, the comparison could pass even with the two
    // keys swapped.
    EXPECT_GT ((double) report["result"]["integratedLufs"], (double) report["source"]["integratedLufs"] + 1.0)
        << "the master is louder, so the two rows are told apart";
}

TEST (ComparisonLoudness, DigitalSilenceHasNoFigures)
{
    juce::AudioBuffer<float> silence (2, 48000 * 4);
    silence.clear();
    const auto figures = figuresOf (silence, 48000.0, {0, silence.getNumSamples()});

    ASSERT_NE (figures, nullptr);
    EXPECT_FALSE (figures->integratedLufs.has_value());
    EXPECT_FALSE (figures->truePeakDbtp.has_value());
    // Silence has no loudness, so each figure is an empty optional rather than a number. The
    // short-term position is in samples: 3.5 s × 48000.
    EXPECT_FALSE (figures->shortTermAt (48000.0 * 3.5).has_value());
}

TEST (ComparisonLoudness, MeasuresOnlyTheRangeButTheShortTermFigureEverywhere)
{
    // Four loud seconds, then four seconds 12 dB quieter.
    constexpr double rate = 44100.0;
    auto audio = tone (8.0, rate, 0.5f);
    const int half = audio.getNumSamples() / 2;
    // A gain of 0.25 is 20·log10(0.25) ≈ −12 dB, and it applies only to the second half.
    audio.applyGain (half, half, 0.25f);

    const auto loudOnly = figuresOf (tone (4.0, rate, 0.5f), rate, {0, half});
    // A 0.125 tone is the second half's 0.5 × 0.25, so it serves as a reference for that half
    // measured on its own.
    const auto quietOnly = figuresOf (tone (4.0, rate, 0.125f), rate, {0, half});
    // This range covers only the quiet half, so its integrated and peak figures must match the
    // quiet reference.
    const auto quietRange = figuresOf (audio, rate, {half, audio.getNumSamples()});
    ASSERT_TRUE (loudOnly->integratedLufs.has_value() && quietOnly->integratedLufs.has_value());
    ASSERT_TRUE (quietRange->integratedLufs.has_value());

    EXPECT_NEAR (*quietRange->integratedLufs, *quietOnly->integratedLufs, 0.05);
    EXPECT_NEAR (*quietRange->truePeakDbtp, *quietOnly->truePeakDbtp, 0.05);

    struct Case
    {
        double seconds;
        double expectedLufs;
    };
    // Both positions lie outside or at the end of the range. If the short-term window is the
    // standard 3 seconds, it ends at 3.9 s wholly inside the loud half and at 7.9 s wholly inside
    // the quiet half.
    for (const auto& c : {Case{3.9, *loudOnly->integratedLufs}, Case{7.9, *quietOnly->integratedLufs}})
    {
        SCOPED_TRACE (c.seconds);
        const auto shortTerm = quietRange->shortTermAt (c.seconds * rate);
        ASSERT_TRUE (shortTerm.has_value());
        EXPECT_NEAR (*shortTerm, c.expectedLufs, 0.1);
    }
}

TEST (ComparisonLoudness, ANewRequestCancelsTheOldOneAndOnlyItsFiguresAppear)
{
    const auto first = std::make_shared<juce::AudioBuffer<float>> (tone (60.0, 48000.0, 0.5f));
    const auto second = std::make_shared<juce::AudioBuffer<float>> (tone (2.0, 48000.0, 0.1f));

    ComparisonLoudness loudness;
    // The 60-second first request is long enough to still be running when the second one arrives.
    loudness.measure (first, 48000.0, {0, first->getNumSamples()});
    EXPECT_TRUE (loudness.isMeasuring());
    EXPECT_EQ (loudness.getFigures(), nullptr);
    loudness.measure (second, 48000.0, {0, second->getNumSamples()});

    ASSERT_TRUE (test::waitFor ([&loudness] { return loudness.getFigures() != nullptr; }));
    // The figures that appear are those of the second buffer, so the first request's result never
    // replaced them.
    EXPECT_EQ (loudness.getFigures()->buffer, second);
    EXPECT_FALSE (loudness.isMeasuring());

    const std::atomic<bool> cancelled{true};
    // A flag that is already set makes compute return null rather than partial figures.
    EXPECT_EQ (ComparisonLoudness::compute (first, 48000.0, {0, 100}, cancelled), nullptr);
}

} // namespace tarnwell

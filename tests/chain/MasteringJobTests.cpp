/*
 * Runs whole mastering jobs through MasteringJob and checks their output, their diagnostic lines
 * and their progress reports. runJob builds a MasteringInput and primes a JobProgress for the
 * stage count. It captures diagnostics around the run and gathers the error text, output buffer,
 * lines, stage count and last stage text into a JobRun. The WholeChain cases compare the job bit
 * for bit with test::masterPlainly. The plain tests pin the exact line order built by
 * expectedJobLines and the stage texts from expectedStageTexts, along with selections, empty
 * ranges, non-finite samples, cull-value fallbacks, wide sources and sample-rate limits.
 */
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"
#include "support/ReferenceMastering.h"
#include "support/TestFiles.h"

#include "chain/MasteringJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwell
{
namespace
{
    // Everything one job leaves behind: the error text, which is empty on success, the rendered
    // buffer, the captured diagnostic lines, how many stages were started and the last stage text
    // shown.
    struct JobRun
    {
        juce::String error;
        juce::AudioBuffer<float> output;
        std::vector<std::string> lines;
        int stagesStarted = 0;
        juce::String stageText;
    };

    // selectionStart and selectionEnd are fractions of the track and count only when selectionOnly
    // is set. The output is sized like the source and cleared first, so any sample the job does
    // not write reads as zero; the selection and refusal tests rely on that.
    JobRun runJob (const juce::AudioBuffer<float>& source, double rate, const ParameterValues& positions,
                   bool selectionOnly = false, double selectionStart = 0.0, double selectionEnd = 0.0)
    {
        // Opened before the job starts so it collects every line the job writes, and read before
        // it goes out of scope.
        test::DiagnosticCapture capture;
        JobProgress progress;
        // Stereo counts one stage more than any other channel count: 14 for two channels, 13 for
        // one or three, matching the "Tasks complete" line the tests expect.
        progress.resetForJob (source.getNumChannels() == 2 ? 14 : 13);

        JobRun run;
        run.output.setSize (source.getNumChannels(), source.getNumSamples());
        run.output.clear();
        const MasteringInput input{source, rate, selectionOnly, selectionStart, selectionEnd, positions};
        // run reports failure through its returned text rather than by throwing, and fills the
        // output in place.
        run.error = MasteringJob (input, progress).run (run.output);
        run.lines = capture.lines();
        run.stagesStarted = progress.stagesStarted.load();
        run.stageText = progress.getStageText();
        return run;
    }

    /** Tones and noise with a few loud bursts, so that every unit of the chain has work. */
    juce::AudioBuffer<float> musicLike (int channels, int samples, double rate, juce::uint32 seed = 1)
    {
        // The seed lets tests build sources that differ from each other but repeat exactly between
        // runs.
        auto signal = test::makeTestSignal (channels, samples, rate, 0.6f, seed);
        // Every third block of 2500 samples, where (i / 2500) % 3 == 1, is raised by 1.6: samples
        // 2500 to 4999, then 10000 to 12499, and so on.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                if ((i / 2500) % 3 == 1)
                    signal.setSample (ch, i, signal.getSample (ch, i) * 1.6f);
        return signal;
    }

    ParameterValues hardSettings()
    {
        // Every control away from its start-up value; the loudest, fastest finish.
        return {0.6f, 0.9f, 0.8f, 0.1f, 0.95f, 1.0f, 1.0f, 0.2f, 0.4f, 0.0f};
    }

    // One WholeChain case: name becomes the gtest case name, and selection switches the run to the
    // range from 0.2 to 0.85 of the track.
    struct EndToEndCase
    {
        const char* name;
        int channels;
        double rate;
        ParameterValues positions;
        bool selection;
    };

    class WholeChain : public ::testing::TestWithParam<EndToEndCase>
    {
    };

    // The job must produce exactly the same floats as test::masterPlainly does on the same range
    // and knob positions, so any change to the order of arithmetic inside the job shows up here.
    TEST_P (WholeChain, MatchesThePlainChainWithTheReferenceFilterBitForBit)
    {
        const auto& c = GetParam();
        const int n = 12000;
        const auto source = musicLike (c.channels, n, c.rate);

        const auto run = c.selection ? runJob (source, c.rate, c.positions, true, 0.2, 0.85)
                                     : runJob (source, c.rate, c.positions);
        // ASSERT stops the case on failure, so a refused job's silent output is never compared.
        ASSERT_TRUE (run.error.isEmpty()) << run.error;

        // The fractions are truncated to sample indices, as rangeIndex truncates them; for
        // example, 0.2 * 12000 gives sample 2400.
        const int start = c.selection ? (int) (0.2 * n) : 0;
        const int end = c.selection ? (int) (0.85 * n) : n;
        // The reference run writes its own diagnostic lines; they land in this capture, which is
        // never read.
        test::DiagnosticCapture quiet;
        const auto expected = test::masterPlainly (source, c.rate, start, end, c.positions);

        EXPECT_TRUE (test::sameBits (run.output, expected));
        // Two silent buffers would also match bit for bit, so the processed range must also peak
        // above 0.3.
        EXPECT_GT (run.output.getMagnitude (start, end - start), 0.3f);
    }

    // The mono case also uses a selection, so selection is covered on one channel as well as on
    // two. The lambda names each case after its name field.
    INSTANTIATE_TEST_SUITE_P (
        Cases, WholeChain,
        ::testing::Values (EndToEndCase{"StereoStartup", 2, 44100.0, startupParameterValues, false},
                           EndToEndCase{"StereoHard", 2, 44100.0, hardSettings(), false},
                           EndToEndCase{"StereoSelection", 2, 48000.0, hardSettings(), true},
                           EndToEndCase{"MonoStartup", 1, 44100.0, startupParameterValues, true}),
        [] (const auto& info) { return std::string (info.param.name); });

    // The same source and settings, run twice, must give identical bits and identical diagnostic
    // lines, so nothing left over from one job may change the next.
    TEST (MasteringJob, TheSameJobGivesTheSameBitsEveryTime)
    {
        const auto source = musicLike (2, 30000, 44100.0, 5);
        const auto first = runJob (source, 44100.0, hardSettings());
        const auto second = runJob (source, 44100.0, hardSettings());
        EXPECT_TRUE (test::sameBits (first.output, second.output));
        EXPECT_EQ (first.lines, second.lines);
    }

    //==============================================================================
    /** A pattern ending in '*' matches every line that starts with the rest. */
    void expectLines (const std::vector<std::string>& lines, const std::vector<std::string>& patterns)
    {
        // The counts must match first; ASSERT ends the check there, so the loop never indexes past
        // the shorter list.
        ASSERT_EQ (lines.size(), patterns.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& p = patterns[i];
            // rfind with position 0 only looks for the prefix at the very start, so a result of 0
            // means the line begins with the pattern minus its '*'. For example, "Cull value
            // linear : *" accepts "Cull value linear : 0.5025".
            if (!p.empty() && p.back() == '*')
                EXPECT_EQ (lines[i].rfind (p.substr (0, p.size() - 1), 0), 0u) << i << ": " << lines[i];
            else
                EXPECT_EQ (lines[i], p) << i;
        }
    }

    // Builds the full diagnostic line sequence a job writes for the given channel count, sample
    // count, filter length and quality text, in the order the stages write them. Lines that carry
    // measured levels end in '*', so only their prefix is checked.
    std::vector<std::string> expectedJobLines (int channels, int samples, int taps,
                                               const std::string& quality)
    {
        std::vector<std::string> lines{"Quality Knob Pos : " + quality,
                                       "Linear Phase Taps : " + std::to_string (taps)};
        const auto total = channels * samples;
        lines.push_back ("samples to cull : " + std::to_string (total));
        // The limit is 0.3 % of all samples, truncated: 2 channels of 2000 samples give 4000
        // samples and a limit of 12.
        lines.push_back ("cull samples limit : " + std::to_string ((int) (total * 0.003)));
        lines.push_back ("Cull value linear : *");
        lines.push_back ("Normalising");
        lines.push_back ("Starting eq jobs");
        // The band split writes one line per band group and channel, grouped by band first: bass
        // for every channel, then mid, then high.
        for (const auto* group : {"bass", "mid", "high"})
            for (int ch = 0; ch < channels; ++ch)
                lines.push_back (std::string ("Processing ") + group + " on channel " + std::to_string (ch));
        for (int ch = 0; ch < channels; ++ch)
            lines.push_back ("Anaylising channel " + std::to_string (ch));
        for (const auto* level : {"Bass max peak ", "Bass max rms ", "Mid max peak ", "Mid max rms ",
                                  "High max peak ", "High max rms "})
            lines.push_back (std::string (level) + "*");
        // Setting up the multiband units writes one pair of look-ahead lines for each of six units
        // per channel, all with zero look-ahead; stereo gives 12 pairs.
        for (int i = 0; i < channels * 6; ++i)
        {
            lines.push_back ("MS for comp look ahead: 0");
            lines.push_back ("Samples for comp look ahead: 0");
        }
        // These stages append the channel number with no space, for example "Multiband
        // Compressor0".
        for (const auto* stage :
             {"Multiband Reverse Compressor", "Multiband Compressor", "Copying to output"})
            for (int ch = 0; ch < channels; ++ch)
                lines.push_back (stage + std::to_string (ch));
        // Each channel then sets up five more units, written here as "ms/samples" pairs. At 44100
        // Hz, 10 ms is 441 samples, while 0.2 ms (8.82 samples) and 0.5 ms (22.05 samples) appear
        // as 9 and 23.
        for (int ch = 0; ch < channels; ++ch)
            for (const auto* pair : {"10/441", "10/441", "0.2/9", "0.5/23", "0/0"})
            {
                // Splits each pair at the slash into the two expected lines.
                const std::string text (pair);
                lines.push_back ("MS for comp look ahead: " + text.substr (0, text.find ('/')));
                lines.push_back ("Samples for comp look ahead: " + text.substr (text.find ('/') + 1));
            }
        for (const auto* stage :
             {"Reverse compressing channel ", "Limiting channel ", "Master compress channel ",
              "Brickwall compress channel ", "Shape compress channel ", "Finalising compress channel "})
            for (int ch = 0; ch < channels; ++ch)
                lines.push_back (stage + std::to_string (ch));
        // The closing line carries the stage count: 14 for stereo and 13 otherwise.
        lines.push_back ("Tasks complete " + std::to_string (channels == 2 ? 14 : 13));
        return lines;
    }

    // A stereo job of 2000 samples at the start-up positions uses 147 taps and prints quality
    // "0.45". Its last stage text is the finishing stage of channel 1.
    TEST (MasteringJob, StereoJobWritesItsLinesInOrderAndCountsFourteenStages)
    {
        const auto run = runJob (musicLike (2, 2000, 44100.0), 44100.0, startupParameterValues);
        expectLines (run.lines, expectedJobLines (2, 2000, 147, "0.45"));
        EXPECT_EQ (run.stagesStarted, 14);
        EXPECT_EQ (run.stageText, "Finalising channel 1");
    }

    /** The texts the processing screen can show, in order, each once: a numbered
        stage shows the channels of the job's own thread (the even ones), then the last. */
    std::vector<std::string> expectedStageTexts (int channels)
    {
        // Adds text plus the channel number for the even channels 0, 2 and so on, then for the
        // last channel when it is odd. One channel gives 0; two give 0 then 1; three give 0 and 2,
        // since 2 is already the last.
        const auto numbered = [channels] (const std::string& text, std::vector<std::string>& texts)
        {
            for (int ch = 0; ch < channels; ch += 2)
                texts.push_back (text + std::to_string (ch));
            if ((channels - 1) % 2 != 0)
                texts.push_back (text + std::to_string (channels - 1));
        };

        // The first three texts carry no channel number.
        std::vector<std::string> texts{"Starting processing", "Optical compression processing",
                                       "Normalisation processing"};
        for (const auto* band : {"EQ bass bands channel ", "EQ mid bands channel ", "EQ high bands channel "})
            numbered (band, texts);
        texts.push_back ("Re aligning post filter");
        numbered ("Analysing channel ", texts);
        // Only a two-channel job shows the stereo bass focus step; mono and three-channel jobs
        // skip it.
        if (channels == 2)
            texts.push_back ("Stereo bass focus channel");
        for (const auto* stage :
             {"Mutliband envelope hunt channel ", "Mutliband process channel ",
              "Transient recover process channel ", "Loudness process channel ", "Master process channel ",
              "Brickwall process channel ", "Shaping process channel ", "Finalising channel "})
            numbered (stage, texts);
        return texts;
    }

    // The callback drops any text equal to the one before, so the list holds each change of stage
    // text once and in order, checked for one, two and three channels.
    TEST (MasteringJob, TheStageTextNamesEveryStepWhileItRuns)
    {
        for (const int channels : {1, 2, 3})
        {
            SCOPED_TRACE (channels);
            const auto source = musicLike (channels, 3000, 44100.0);
            juce::AudioBuffer<float> output (channels, 3000);
            output.clear();

            std::vector<std::string> texts;
            JobProgress progress;
            progress.onStageText = [&texts] (const juce::String& text)
            {
                if (texts.empty() || texts.back() != text.toStdString())
                    texts.push_back (text.toStdString());
            };

            test::DiagnosticCapture quiet;
            const MasteringInput input{source, 44100.0, false, 0.0, 0.0, startupParameterValues};
            // Called directly rather than through runJob, so the job reports to this progress
            // object, whose callback is set.
            ASSERT_TRUE (MasteringJob (input, progress).run (output).isEmpty());
            EXPECT_EQ (texts, expectedStageTexts (channels));
        }
    }

    // Quality at 1.0 gives 257 taps and prints the quality as "1".
    TEST (MasteringJob, MonoJobSkipsTheStereoBassFocusAndCountsThirteenStages)
    {
        auto positions = startupParameterValues;
        positions[ParameterIndex::quality] = 1.0f;
        const auto run = runJob (musicLike (1, 3000, 44100.0), 44100.0, positions);
        expectLines (run.lines, expectedJobLines (1, 3000, 257, "1"));
        EXPECT_EQ (run.stagesStarted, 13);
        EXPECT_EQ (run.stageText, "Finalising channel 0");
    }

    // A selection from 0.25 to 0.5 of 4000 samples covers samples 1000 to 1999. Every sample
    // outside it must keep the cleared zero, and the first and last selected samples must not be
    // zero.
    TEST (MasteringJob, SelectionLeavesEverySampleOutsideItSilent)
    {
        const auto source = musicLike (2, 4000, 44100.0);
        const auto run = runJob (source, 44100.0, startupParameterValues, true, 0.25, 0.5);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 4000; ++i)
            {
                if (i < 1000 || i >= 2000)
                {
                    ASSERT_EQ (run.output.getSample (ch, i), 0.0f) << ch << " " << i;
                }
            }
            EXPECT_NE (run.output.getSample (ch, 1000), 0.0f);
            EXPECT_NE (run.output.getSample (ch, 1999), 0.0f);
        }
    }

    // A selection from 0.4 to 0.4 holds no samples, yet every line and all 14 stages still appear
    // and the output stays zero.
    TEST (MasteringJob, EmptyRangeRunsEveryStageAndStaysSilent)
    {
        const auto run =
            runJob (musicLike (2, 2000, 44100.0), 44100.0, startupParameterValues, true, 0.4, 0.4);
        EXPECT_TRUE (run.error.isEmpty());
        expectLines (run.lines, expectedJobLines (2, 2000, 147, "0.45"));
        EXPECT_EQ (run.output.getMagnitude (0, 2000), 0.0f);
        EXPECT_EQ (run.stagesStarted, 14);
    }

    // rangeIndex truncates fraction times length toward zero and clamps the result to 0 to length;
    // NaN maps to 0. For example, 0.4999 * 1000 = 499.9 gives 499, and 1.5 clamps to 1000.
    TEST (MasteringJob, RangeIndexIsTheTruncatedFractionWithinTheTrack)
    {
        EXPECT_EQ (MasteringJob::rangeIndex (0.25, 1000), 250);
        EXPECT_EQ (MasteringJob::rangeIndex (0.4999, 1000), 499);
        EXPECT_EQ (MasteringJob::rangeIndex (-0.1, 1000), 0);
        EXPECT_EQ (MasteringJob::rangeIndex (1.5, 1000), 1000);
        EXPECT_EQ (MasteringJob::rangeIndex (std::numeric_limits<double>::quiet_NaN(), 1000), 0);
    }

    // True when no sample on any channel is NaN or infinite; returns at the first one found.
    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (!std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    // From sample 100, every 97th sample on channel i % 2 becomes NaN, +inf or -inf, chosen by i %
    // 3. The output must be all finite and still peak above 0.3.
    TEST (MasteringJob, SamplesThatAreNotNumbersNeverReachTheOutput)
    {
        auto source = musicLike (2, 8000, 44100.0);
        for (int i = 100; i < 8000; i += 97)
            source.setSample (i % 2, i,
                              i % 3 == 0
                                  ? std::numeric_limits<float>::quiet_NaN()
                                  : (i % 3 == 1 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity());

        const auto run = runJob (source, 44100.0, hardSettings());
        EXPECT_TRUE (allFinite (run.output));
        EXPECT_GT (run.output.getMagnitude (0, 8000), 0.3f);
    }

    TEST (MasteringJob, SourcesWithoutACullValueGetABoundedGain)
    {
        // More than 0.3 % of the samples in the top bin, and a source beyond the histogram.
        auto clipped = musicLike (1, 5000, 44100.0);
        // One sample in 50, 100 of the 5000, sits at 1.999, far over the limit of 15 (0.3 % of
        // 5000).
        for (int i = 0; i < 5000; i += 50)
            clipped.setSample (0, i, 1.999f);
        // Every sample here has magnitude 4, above 2, the top that usableCullValue falls back to.
        juce::AudioBuffer<float> beyond (2, 5000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 5000; ++i)
                beyond.setSample (ch, i, i % 7 < 3 ? 4.0f : -4.0f);

        for (const auto* source : {&clipped, &beyond})
        {
            const auto run = runJob (*source, 44100.0, startupParameterValues);
            // Both sources leave the scan without a cull value, so the job reports 2 and must
            // still keep the output finite and under 2.
            EXPECT_NE (std::find (run.lines.begin(), run.lines.end(), "Cull value linear : 2"),
                       run.lines.end());
            EXPECT_TRUE (allFinite (run.output));
            EXPECT_LT (run.output.getMagnitude (0, 5000), 2.0f);
        }
    }

    TEST (MasteringJob, EveryChannelOfAWideSourceHasItsOwnFiltersAndUnits)
    {
        // Channel 2 carries channel 0's audio after a different channel 1: with
        // filters and units of its own it comes out exactly like channel 0.
        auto source = musicLike (3, 6000, 44100.0);
        // Overwrites all of channel 2 with channel 0.
        source.copyFrom (2, 0, source, 0, 0, 6000);
        const auto run = runJob (source, 44100.0, hardSettings());

        // memcmp demands identical bytes, so any filter or unit state shared between channels
        // would show as a difference.
        EXPECT_EQ (0, std::memcmp (run.output.getReadPointer (0), run.output.getReadPointer (2),
                                   6000 * sizeof (float)));
        EXPECT_GT (run.output.getMagnitude (2, 0, 6000), 0.3f);
        // Three channels count 13 stages, like mono; only stereo adds one.
        EXPECT_EQ (run.stagesStarted, 13);
        EXPECT_EQ (run.lines.back(), "Tasks complete 13");
    }

    // Down to 1000 Hz the job must succeed, with finite output peaking between 0.1 and 2.0.
    TEST (MasteringJob, LowSampleRatesAreProcessedWithoutInvalidFilters)
    {
        for (const double rate : {16000.0, 11025.0, 8000.0, 1000.0})
        {
            const auto run = runJob (musicLike (2, 4000, rate), rate, startupParameterValues);
            EXPECT_TRUE (run.error.isEmpty()) << rate;
            EXPECT_TRUE (allFinite (run.output)) << rate;
            EXPECT_GT (run.output.getMagnitude (0, 4000), 0.1f) << rate;
            EXPECT_LT (run.output.getMagnitude (0, 4000), 2.0f) << rate;
        }
    }

    // Rates of 999, 0 and NaN are refused before any line is written. The error names the sample
    // rate, and the output stays as runJob cleared it.
    TEST (MasteringJob, RefusesSampleRatesTooLowForTheFiltersAndLeavesTheOutputSilent)
    {
        for (const double rate : {999.0, 0.0, std::numeric_limits<double>::quiet_NaN()})
        {
            const auto run = runJob (musicLike (2, 500, 44100.0), rate, startupParameterValues);
            EXPECT_TRUE (run.error.contains ("sample rate")) << run.error;
            EXPECT_EQ (run.output.getMagnitude (0, 500), 0.0f);
            EXPECT_TRUE (run.lines.empty());
        }
    }

    // A source of zero samples still reports success and ends with the 14-stage completion line.
    TEST (MasteringJob, AnEmptySourceEndsWithoutWork)
    {
        const auto run = runJob (juce::AudioBuffer<float> (2, 0), 44100.0, startupParameterValues);
        EXPECT_TRUE (run.error.isEmpty());
        EXPECT_EQ (run.lines.back(), "Tasks complete 14");
    }
} // namespace
} // namespace tarnwell

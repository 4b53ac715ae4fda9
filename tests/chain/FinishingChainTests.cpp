/*
 * Tests FinishingChain's stages on a fixture buffer whose processed range holds quiet noise. Each
 * look-ahead stage must scale that range by a constant factor and move it one sample earlier. The
 * full run of six stages must yield the product of those factors with a four-sample move, and
 * silence must stay silent. Each stage must log its lines and advance progress. Further tests
 * check how configure maps settings to unit gains, slopes and look-aheads, and that shiftBack
 * matches a memmove. Stages are called through member pointers in the order transient recovery,
 * loudness, master, brickwall, shaping, finalising.
 */
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"

#include "chain/FinishingChain.h"
#include "passes/TrackMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace tarnwell
{
namespace
{
    // Constant factors the tests expect quiet material to pick up: minusHalfDb from the loudness
    // stage and from the final gain, and minusQuarterDb from the brickwall stage.
    constexpr double minusHalfDb = 0.9440608762859234;
    constexpr double minusQuarterDb = 0.9716279515771061;

    /** A chain over a range of the output that holds quiet noise, with quiet
        mid and high bands as keys, so that no unit reduces the gain. */
    class ChainFixture : public test::StageFixture
    {
    public:
        // Starts from silence and writes 0.3-amplitude noise into each channel, with a separate
        // seed per channel (80 + ch). The mid-band and high-band keys get 0.1-amplitude noise from
        // seeds 90 + ch.
        ChainFixture (int channels, int n, int start, int end, MasteringSettings s = quietSettings())
            : StageFixture (test::silence (channels, n), start, end, s)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto noise = test::randomSamples (n, 80 + ch, 0.3f);
                const auto keyNoise = test::randomSamples (n, 90 + ch, 0.1f);
                for (int i = 0; i < n; ++i)
                {
                    output.setSample (ch, i, noise[(size_t) i]);
                    context->midBand.setSample (ch, i, keyNoise[(size_t) i]);
                    // The high-band key is the mid-band noise reversed in time and negated, so the
                    // two keys differ while coming from one sequence.
                    context->highBand.setSample (ch, i, -keyNoise[(size_t) (n - 1 - i)]);
                }
            }
            // The copy is taken after filling, so tests compare against the unprocessed samples
            // rather than the silence the base fixture started with.
            original = output;
        }

        // Sets the loudness knob to 0, which the loudness test below shows gives the limiter an
        // input gain of 1.0.
        static MasteringSettings quietSettings()
        {
            auto positions = startupParameterValues;
            positions[ParameterIndex::loudness] = 0.0f;
            return MasteringSettings::fromParameters (positions);
        }

        juce::AudioBuffer<float> original;
    };

    using Stage = void (FinishingChain::*)();

    // One look-ahead stage under test: name labels the instantiation and failure messages,
    // lookAhead is its delay in samples, and factor is the gain it applies to quiet material.
    struct ShiftCase
    {
        const char* name;
        Stage stage;
        int lookAhead;
        double factor;
    };

    class LookAheadStages : public ::testing::TestWithParam<ShiftCase>
    {
    };

    // Inside [start, end - lookAhead) each output sample is factor times the next original sample.
    // In the last lookAhead samples of the range, sample i gets x(i - lookAhead + 1), or 0 when
    // that index falls before start. Example for master (lookAhead 9, end 2500): i = 2491 gets
    // x(2483) and i = 2499 gets x(2491). Samples outside the range are unchanged.
    TEST_P (LookAheadStages, LeaveTheChannelOneSampleEarlierAndTheTailUnshifted)
    {
        const auto& c = GetParam();
        const int n = 3000, start = 500, end = 2500;
        ChainFixture fixture (2, n, start, end);
        // Collects the chain's diagnostic lines; this test does not check them.
        test::DiagnosticCapture quiet;
        FinishingChain chain (*fixture.context);
        (chain.*c.stage)();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto x = [&] (int index) { return fixture.original.getSample (ch, index); };
                float expected = x (i);
                if (i >= start && i < end - c.lookAhead)
                    expected = (float) (c.factor * x (i + 1));
                else if (i >= end - c.lookAhead && i < end)
                    expected =
                        i - c.lookAhead + 1 >= start ? (float) (c.factor * x (i - c.lookAhead + 1)) : 0.0f;
                // An exact comparison: the expected value is a double product rounded once to
                // float, so any other rounding in the stage fails here.
                ASSERT_EQ (fixture.output.getSample (ch, i), expected)
                    << c.name << " channel " << ch << " at " << i;
            }
    }

    // These look-ahead counts match the sample counts the chain logs. Master and shaping leave
    // quiet material at unity gain.
    INSTANTIATE_TEST_SUITE_P (
        Stages, LookAheadStages,
        ::testing::Values (ShiftCase{"loudness", &FinishingChain::runLoudness, 441, minusHalfDb},
                           ShiftCase{"master", &FinishingChain::runMaster, 9, 1.0},
                           ShiftCase{"brickwall", &FinishingChain::runBrickwall, 441, minusQuarterDb},
                           ShiftCase{"shaping", &FinishingChain::runShaping, 23, 1.0}),
        [] (const auto& info) { return std::string (info.param.name); });

    // A nine-sample range with master's look-ahead of 9 makes the first branch of the rule above
    // empty. Indices 40 to 47 map to i - 8 < 40 and become 0, and index 48 maps to 48 - 8 = 40 and
    // gets x(40).
    TEST (FinishingChain, ARangeNoLongerThanTheLookAheadIsNotShifted)
    {
        ChainFixture fixture (1, 100, 40, 49);
        test::DiagnosticCapture quiet;
        FinishingChain (*fixture.context).runMaster();

        for (int i = 40; i < 48; ++i)
            EXPECT_EQ (fixture.output.getSample (0, i), 0.0f) << i;
        EXPECT_EQ (fixture.output.getSample (0, 48), fixture.original.getSample (0, 40));
    }

    // The expected output at i is original[i + 4] times the loudness factor, then the brickwall
    // factor, then the final gain. It is rounded to float after each step, and the four one-sample
    // moves come from the loudness, master, brickwall and shaping stages.
    TEST (FinishingChain, QuietMaterialIsScaledByTheCeilingsAndTheFinalGainAndMovedByFourSamples)
    {
        const int n = 6000, start = 1000, end = 5000;
        ChainFixture fixture (2, n, start, end);
        test::DiagnosticCapture quiet;
        FinishingChain chain (*fixture.context);
        chain.runTransientRecovery();
        chain.runLoudness();
        chain.runMaster();
        chain.runBrickwall();
        chain.runShaping();
        chain.runFinalising();

        for (int ch = 0; ch < 2; ++ch)
        {
            // Stops 445 samples before end, clear of the tails that the 441-sample look-aheads
            // leave at the end of the range.
            for (int i = start; i < end - 445; ++i)
            {
                const auto limited = (float) (minusHalfDb * fixture.original.getSample (ch, i + 4));
                const auto brickwalled = (float) (minusQuarterDb * limited);
                ASSERT_EQ (fixture.output.getSample (ch, i), (float) (brickwalled * minusHalfDb))
                    << ch << " " << i;
            }
            // The first and last sample of the buffer and the samples just outside the range must
            // come through untouched.
            for (int i : {0, start - 1, end, n - 1})
                EXPECT_EQ (fixture.output.getSample (ch, i), fixture.original.getSample (ch, i));
        }
    }

    // The key bands still hold noise here, so the test also shows that key content alone puts
    // nothing into a silent output.
    TEST (FinishingChain, SilenceStaysSilentThroughEveryStage)
    {
        ChainFixture fixture (1, 2000, 0, 2000);
        fixture.output.clear();
        test::DiagnosticCapture quiet;
        FinishingChain chain (*fixture.context);
        chain.runTransientRecovery();
        chain.runLoudness();
        chain.runMaster();
        chain.runBrickwall();
        chain.runShaping();
        chain.runFinalising();

        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (fixture.output.getSample (0, i), 0.0f);
    }

    // Set-up lines come from the constructor, then each stage writes one line per channel.
    TEST (FinishingChain, SetUpLinesThenOneLinePerStageAndChannel)
    {
        ChainFixture fixture (2, 100, 0, 100);
        test::DiagnosticCapture capture;
        FinishingChain chain (*fixture.context);

        // Each channel adds ten entries, an even count, so the size parity alternates MS and
        // Samples lines correctly for both channels.
        std::vector<std::string> expected;
        for (int ch = 0; ch < 2; ++ch)
            for (const auto* text : {"10", "441", "10", "441", "0.2", "9", "0.5", "23", "0", "0"})
                expected.push_back ((expected.size() % 2 == 0 ? "MS for comp look ahead: "
                                                              : "Samples for comp look ahead: ") +
                                    std::string (text));

        // The table order matches the order the stages are called, which is also the order of the
        // expected log lines.
        const std::vector<std::pair<Stage, std::string>> stages{
            {&FinishingChain::runTransientRecovery, "Reverse compressing channel "},
            {&FinishingChain::runLoudness, "Limiting channel "},
            {&FinishingChain::runMaster, "Master compress channel "},
            {&FinishingChain::runBrickwall, "Brickwall compress channel "},
            {&FinishingChain::runShaping, "Shape compress channel "},
            {&FinishingChain::runFinalising, "Finalising compress channel "},
        };
        for (const auto& [stage, line] : stages)
        {
            (chain.*stage)();
            expected.push_back (line + "0");
            expected.push_back (line + "1");
        }

        EXPECT_EQ (capture.lines(), expected);
        // All six stages report a start. Progress ends at sample 99 of 100 in channel 1 of 2: half
        // of 0.99, plus 0.5 for the finished first channel, which is 0.995.
        EXPECT_EQ (fixture.progress.stagesStarted.load(), 6);
        EXPECT_EQ (fixture.progress.getStageText(), "Finalising channel 1");
        EXPECT_FLOAT_EQ (fixture.progress.stageProgress.load(), 99.0f / 100.0f / 2.0f + 0.5f);
    }

    // Loudness 0 gives an input gain of exactly 1.0, and loudness 1 gives about 2.5119. The
    // release coefficient is zero exactly when the release knob is zero, and the brickwall's input
    // gain stays 1.0 in both cases.
    TEST (FinishingChain, LoudnessAndReleaseKnobsReachTheLoudnessLimiter)
    {
        for (const auto& [loudness, release, expectedGain] :
             {std::tuple{0.0f, 0.0f, 1.0}, std::tuple{1.0f, 0.5f, 2.51188643150958}})
        {
            auto positions = startupParameterValues;
            positions[ParameterIndex::loudness] = loudness;
            positions[ParameterIndex::loudnessRelease] = release;

            test::DiagnosticCapture quiet;
            // configure fills one channel's set of units from the settings without running a
            // chain.
            FinishingChain::ChannelUnits units;
            FinishingChain::configure (units, 44100.0, MasteringSettings::fromParameters (positions));

            EXPECT_NEAR (units.loudness.getInputGain(), expectedGain, 1e-14);
            EXPECT_EQ (units.loudness.getFollower().getReleaseCoefficient() == 0.0, release == 0.0f);
            EXPECT_EQ (units.brickwall.getInputGain(), 1.0);
        }
    }

    // Slopes are base values (1.4 for master and transient, 1.6 for shaping) times 1.4 at
    // compression 0 and 2.0 at compression 1. For example, shaping at compression 1 gives 3.2.
    TEST (FinishingChain, SlopesFollowTheFinishingAmount)
    {
        for (const auto& [compression, factor] : {std::pair{0.0f, 1.4}, std::pair{1.0f, 2.0}})
        {
            auto positions = startupParameterValues;
            positions[ParameterIndex::compression] = compression;

            test::DiagnosticCapture quiet;
            FinishingChain::ChannelUnits units;
            FinishingChain::configure (units, 48000.0, MasteringSettings::fromParameters (positions));

            EXPECT_NEAR (units.master.getSlope(), 1.4 * factor, 1e-6);
            EXPECT_NEAR (units.shaping.getSlope(), 1.6 * factor, 1e-6);
            EXPECT_NEAR (units.transient.getSlope(), 1.4 * factor, 1e-6);
            // At 48000 the logged 10 ms gives 480 samples, compared with 441 at 44100. The 0.2 ms
            // look-ahead gives 9.6 and 8.82, which are checked as 10 and 9.
            EXPECT_EQ (units.master.getLookAheadSamples(), 10);
            EXPECT_EQ (units.loudness.getLookAheadSamples(), 480);
        }
        EXPECT_EQ (FinishingChain::getFinalGain(), minusHalfDb);
    }
} // namespace

// The expected result is a memmove of [start + lookAhead, end) down to start. The last lookAhead
// samples of the range are left as they were, and a range no longer than the look-ahead is left
// unchanged, as in the two cases of 50 to 60.
TEST (FinishingChain, ShiftBackMovesALongRangeAsOneMemmoveWould)
{
    // Ranges over several of the pieces the shift moves between its looks at
    // the resident memory, with look-aheads shorter and longer than a piece.
    const int piece = (int) TrackMemory::valuesPerBound;
    const struct
    {
        int start, end, lookAhead;
    } cases[] = {{0, 3 * piece + 17, 1}, {100, 2 * piece, 480}, {7, 3 * piece, piece + 3},
                 {0, piece + 1, piece},  {50, 60, 10},          {50, 60, 11}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end) + " by " +
                      juce::String (c.lookAhead));
        // The buffer runs five samples past end, so any write beyond the range would show up in
        // the comparison.
        const auto original = test::randomSamples (c.end + 5, 7, 1.0f);
        auto expected = original;
        if (c.end - c.lookAhead > c.start)
            std::memmove (expected.data() + c.start, expected.data() + c.start + c.lookAhead,
                          (size_t) (c.end - c.lookAhead - c.start) * sizeof (float));
        auto shifted = original;
        FinishingChain::shiftBack (shifted.data(), c.start, c.end, c.lookAhead);
        EXPECT_EQ (shifted, expected);
    }
}

} // namespace tarnwell

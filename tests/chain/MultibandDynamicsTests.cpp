/*
 * Tests MultibandDynamics, which compresses the bass, mid and high band buffers of a
 * MasteringContext. configure fills a ChannelUnits with six LookAheadCompressor units, a forward
 * and a reverse one per band. Constructing MultibandDynamics on a context writes the look-ahead
 * lines, and the tests then call runEnvelopeHunt, the reverse pass, before runCompressor. They
 * check slopes and thresholds against the compression amount, the lines and stage texts, that
 * quiet bands pass unchanged, that the reverse pass works backward over the selected range only,
 * and that each channel keeps its own units.
 */
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"

#include "chain/MultibandDynamics.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    struct SlopeCase
    {
        float compressionPosition;
        // Expected slopes, in the order of the pointer array in the test.
        std::array<double, 6> expectedSlopes; // forward bass, mid, high, reverse bass, mid, high
    };

    class MultibandSlopes : public ::testing::TestWithParam<SlopeCase>
    {
    };

    // Each slope is the compression amount times a fixed factor per unit. At amount 3 (position 0)
    // the forward high unit gets 5.4, 1.8 times the amount, and at amount 6 every slope doubles.
    TEST_P (MultibandSlopes, ScaleWithTheCompressionAmount)
    {
        auto positions = startupParameterValues;
        positions[ParameterIndex::compression] = GetParam().compressionPosition;
        const auto settings = MasteringSettings::fromParameters (positions);

        // configure writes look-ahead lines; this capture collects them.
        test::DiagnosticCapture quiet;
        MultibandDynamics::ChannelUnits units;
        MultibandDynamics::configure (units, 44100.0, settings.compressionAmount);

        const std::array<const LookAheadCompressor*, 6> all{&units.forwardBass, &units.forwardMid,
                                                            &units.forwardHigh, &units.reverseBass,
                                                            &units.reverseMid,  &units.reverseHigh};
        // Thresholds do not move with the amount: -2, -2.5 and -3 dB for bass, mid and high, in
        // both directions.
        const std::array<double, 6> thresholds{-2.0, -2.5, -3.0, -2.0, -2.5, -3.0};
        for (size_t u = 0; u < all.size(); ++u)
        {
            EXPECT_NEAR (all[u]->getSlope(), GetParam().expectedSlopes[u], 1e-12) << u;
            EXPECT_EQ (all[u]->getThresholdDb(), thresholds[u]) << u;
            // No multiband unit looks ahead, which matches the zero look-ahead lines.
            EXPECT_EQ (all[u]->getLookAheadSamples(), 0) << u;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Amounts, MultibandSlopes,
                              ::testing::Values (SlopeCase{0.0f, {3.6, 3.9, 5.4, 3.6, 3.75, 3.9}},
                                                 SlopeCase{1.0f, {7.2, 7.8, 10.8, 7.2, 7.5, 7.8}}));

    /** A fixture whose three bands hold noise at the given peak. */
    class BandsFixture : public test::StageFixture
    {
    public:
        // The input is silence. Each band and channel gets its own noise run, seeded 71, 72 and so
        // on in bass, mid, high order, so no two channels or bands hold the same samples.
        BandsFixture (int channels, int n, int start, int end, float peak)
            : StageFixture (test::silence (channels, n), start, end)
        {
            int seed = 70;
            for (auto* band : {&context->bassBand, &context->midBand, &context->highBand})
                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto noise = test::randomSamples (n, ++seed, peak);
                    for (int i = 0; i < n; ++i)
                        band->setSample (ch, i, noise[(size_t) i]);
                }
        }
    };

    // Construction alone writes 24 look-ahead lines for two channels. Each stage then writes one
    // line per channel and leaves the last channel's stage text showing.
    TEST (MultibandDynamics, SetUpWritesTwelveLinesPerChannelAndStagesOneLinePerChannel)
    {
        BandsFixture fixture (2, 100, 0, 100, 0.1f);
        test::DiagnosticCapture capture;

        MultibandDynamics dynamics (*fixture.context);
        auto lines = capture.lines();
        ASSERT_EQ (lines.size(), 24u);
        for (size_t i = 0; i < lines.size(); i += 2)
        {
            EXPECT_EQ (lines[i], "MS for comp look ahead: 0");
            EXPECT_EQ (lines[i + 1], "Samples for comp look ahead: 0");
        }

        dynamics.runEnvelopeHunt();
        EXPECT_EQ (fixture.progress.getStageText(), "Mutliband envelope hunt channel 1");
        dynamics.runCompressor();
        EXPECT_EQ (fixture.progress.getStageText(), "Mutliband process channel 1");

        lines = capture.lines();
        EXPECT_EQ (std::vector<std::string> (lines.begin() + 24, lines.end()),
                   (std::vector<std::string>{"Multiband Reverse Compressor0", "Multiband Reverse Compressor1",
                                             "Multiband Compressor0", "Multiband Compressor1"}));
    }

    // Noise peaking at 0.5, about -6 dB, stays under the lowest threshold of -3 dB, so both stages
    // must leave all three bands bit for bit as they were.
    TEST (MultibandDynamics, BandsBelowTheirThresholdsPassBothStagesUnchanged)
    {
        BandsFixture fixture (2, 5000, 0, 5000, 0.5f);
        auto& context = *fixture.context;
        // Copies taken before the stages, for the bit comparison afterwards.
        const auto bass = context.bassBand, mid = context.midBand, high = context.highBand;

        test::DiagnosticCapture quiet;
        MultibandDynamics dynamics (context);
        dynamics.runEnvelopeHunt();
        dynamics.runCompressor();

        EXPECT_TRUE (test::sameBits (context.bassBand, bass));
        EXPECT_TRUE (test::sameBits (context.midBand, mid));
        EXPECT_TRUE (test::sameBits (context.highBand, high));
    }

    TEST (MultibandDynamics, ReverseStageRunsFromTheEndOfTheRangeWithFreshUnits)
    {
        // A loud burst late in the range: the backward pass reduces the gain ahead
        // of it, the samples after it in time come first and stay as they were.
        const int n = 6000, start = 1000, end = 5000;
        BandsFixture fixture (1, n, start, end, 0.1f);
        auto& context = *fixture.context;
        // A burst of plus and minus 1.5 in samples 3000 to 3999, far above the bass threshold.
        for (int i = 3000; i < 4000; ++i)
            context.bassBand.setSample (0, i, i % 2 == 0 ? 1.5f : -1.5f);
        const auto before = context.bassBand;

        test::DiagnosticCapture quiet;
        MultibandDynamics dynamics (context);
        dynamics.runEnvelopeHunt();

        const auto& after = context.bassBand;
        // The backward pass reaches the samples from 4000 to the range end first, and they must be
        // untouched.
        for (int i = 4000; i < end; ++i)
            ASSERT_EQ (after.getSample (0, i), before.getSample (0, i)) << i;
        // The sample just before the burst must lose at least 10 % of its level.
        EXPECT_LT (std::abs (after.getSample (0, 2999)), std::abs (before.getSample (0, 2999)) * 0.9f);
        // The first and last samples of the buffer, and those just outside the range, must not
        // change.
        for (int i : {0, start - 1, end, n - 1})
            EXPECT_EQ (after.getSample (0, i), before.getSample (0, i)) << i;
        // Afterwards the stage progress reads 0, and the pass progress is left at start / n, here
        // 1000 / 6000, the point where a backward pass over the range finishes.
        EXPECT_EQ (fixture.progress.stageProgress.load(), 0.0f);
        EXPECT_FLOAT_EQ (fixture.progress.passProgress.load(), (float) start / (float) n);
    }

    TEST (MultibandDynamics, EmptyRangeWritesTheLinesAndChangesNothing)
    {
        // Start equals end, so the range is empty; noise peaking at 1.9 would otherwise be
        // compressed.
        BandsFixture fixture (1, 500, 200, 200, 1.9f);
        auto& context = *fixture.context;
        const auto bass = context.bassBand;

        test::DiagnosticCapture capture;
        MultibandDynamics dynamics (context);
        dynamics.runEnvelopeHunt();
        dynamics.runCompressor();

        EXPECT_TRUE (test::sameBits (context.bassBand, bass));
        EXPECT_TRUE (capture.contains ("Multiband Reverse Compressor0"));
        EXPECT_TRUE (capture.contains ("Multiband Compressor0"));
        EXPECT_EQ (fixture.progress.getStageText(), "Mutliband process channel 0");
        // Both stages still count as started even though there is nothing to process.
        EXPECT_EQ (fixture.progress.stagesStarted.load(), 2);
    }

    TEST (MultibandDynamics, ThreeChannelsEachRunTheirOwnUnits)
    {
        // Channel 2 carries channel 0's audio; channel 1 differs. With units of
        // their own, channels 0 and 2 come out the same.
        BandsFixture fixture (3, 4000, 0, 4000, 1.8f);
        auto& context = *fixture.context;
        // Overwrites channel 2 of every band with channel 0.
        for (auto* band : {&context.bassBand, &context.midBand, &context.highBand})
            band->copyFrom (2, 0, *band, 0, 0, band->getNumSamples());

        test::DiagnosticCapture quiet;
        MultibandDynamics dynamics (context);
        dynamics.runEnvelopeHunt();
        dynamics.runCompressor();

        for (auto* band : {&context.bassBand, &context.midBand, &context.highBand})
            EXPECT_EQ (0, std::memcmp (band->getReadPointer (0), band->getReadPointer (2),
                                       (size_t) band->getNumSamples() * sizeof (float)));
        // Channel 1 must differ, so that channels 0 and 2 matching cannot come from every channel
        // ending up the same.
        EXPECT_NE (0, std::memcmp (context.bassBand.getReadPointer (0), context.bassBand.getReadPointer (1),
                                   (size_t) context.bassBand.getNumSamples() * sizeof (float)));
    }
} // namespace
} // namespace tarnwell

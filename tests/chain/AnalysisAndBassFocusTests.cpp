/*
 * Checks four stages of the chain against values worked out by hand: RmsWindow's running RMS,
 * BandAnalysis's per-band peak and RMS in decibels, Biquad's high-pass coefficients and response,
 * and StereoBassFocus. BandAnalysis is also checked for the diagnostic lines and stage text it
 * writes. StereoBassFocus is checked for how it treats opposite and equal channels of the bass
 * band around the mono-bass frequency. Stage tests build a test::StageFixture from a silent source
 * and a sample range, fill the context's band buffers directly, run the stage, and then read the
 * bands, the captured lines and the fixture's progress.
 */
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"

#include "chain/BandAnalysis.h"
#include "chain/Biquad.h"
#include "chain/RmsWindow.h"
#include "chain/StereoBassFocus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell
{
namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;

    TEST (RmsWindow, HoldsTheLatestSquaresButOneOverTheSize)
    {
        RmsWindow window (128);
        const auto input = test::randomSamples (1000, 41);
        for (int n = 1; n <= 1000; ++n)
        {
            window.push (std::abs (input[(size_t) n - 1]));
            double sum = 0.0;
            // Only the latest 127 pushed values are summed, yet the divisor is 128. Before 127
            // pushes the sum covers every value so far, so at n = 1 the expected value is |x0| /
            // sqrt(128).
            for (int i = std::max (0, n - 127); i < n; ++i)
                sum += (double) input[(size_t) i] * input[(size_t) i];
            ASSERT_NEAR (window.rms(), std::sqrt (sum / 128.0), 1e-12) << n;
        }
    }

    TEST (BandAnalysis, WritesPeakAndRmsOfEveryBandInDecibels)
    {
        test::StageFixture fixture (test::silence (1, 1000), 0, 1000);
        auto& context = *fixture.context;
        // One full-scale bass sample and one mid sample at -0.5; every other sample of every band
        // is silent.
        context.bassBand.setSample (0, 500, 1.0f);
        context.midBand.setSample (0, 20, -0.5f);

        test::DiagnosticCapture capture;
        const auto levels = BandAnalysis (context).run();

        EXPECT_EQ (levels.bassPeak, 1.0f);
        // A single 1.0 in a 128-sample window gives sqrt(1/128), about -21.07 dB, the third line.
        // The mid sample's magnitude 0.5 gives -6.02 dB peak and -6.02 - 21.07 = -27.09 dB RMS.
        // The silent high band gives -inf.
        EXPECT_EQ (levels.bassRms, (float) std::sqrt (1.0 / 128.0));
        EXPECT_EQ (
            capture.lines(),
            (std::vector<std::string>{"Anaylising channel 0", "Bass max peak 0dB", "Bass max rms -21.0721dB",
                                      "Mid max peak -6.0206dB", "Mid max rms -27.0927dB",
                                      "High max peak -infdB", "High max rms -infdB"}));
        EXPECT_EQ (fixture.progress.getStageText(), "Analysing channel 0");
    }

    TEST (BandAnalysis, TakesTheLargestLevelsOverAllChannelsAndOnlyTheRange)
    {
        test::StageFixture fixture (test::silence (2, 1000), 100, 900);
        auto& context = *fixture.context;
        context.highBand.setSample (0, 200, 0.25f);
        context.highBand.setSample (1, 300, -0.5f);
        context.highBand.setSample (1, 950, 0.9f); // outside the range

        test::DiagnosticCapture capture;
        const auto levels = BandAnalysis (context).run();

        // Peaks are magnitudes: the -0.5 on channel 1 beats the 0.25 on channel 0, and the 0.9 at
        // sample 950 lies past the end of the range at 900.
        EXPECT_EQ (levels.highPeak, 0.5f);
        EXPECT_EQ (levels.bassPeak, 0.0f);
        // Index 1 puts channel 1's line right after channel 0's, so the level lines come once,
        // after every channel.
        EXPECT_EQ (capture.indexOf ("Anaylising channel 1"), 1);
    }

    //==============================================================================
    TEST (Biquad, HighPassAtZeroPassesItsInputUnchanged)
    {
        Biquad biquad;
        // At a normalised frequency of 0 the numerator (1, -2, 1) equals the denominator (1, -2,
        // 1). Each output therefore equals its input exactly, which the loop below asserts with
        // exact equality.
        biquad.setHighPass (0.0, 0.707, 0.0);
        EXPECT_EQ (biquad.getA0(), 1.0);
        EXPECT_EQ (biquad.getA1(), -2.0);
        EXPECT_EQ (biquad.getA2(), 1.0);
        EXPECT_EQ (biquad.getB1(), -2.0);
        EXPECT_EQ (biquad.getB2(), 1.0);

        for (const double x : test::randomSamples (500, 51))
            ASSERT_EQ (biquad.process (x), x);
    }

    TEST (Biquad, HighPassCoefficientsAtAQuarterOfTheRate)
    {
        // tan (pi / 4) = 1, so norm = 1 / (1 / Q + 2).
        Biquad biquad;
        biquad.setHighPass (0.25, 0.707, 0.0);
        const double norm = 1.0 / (1.0 / 0.707 + 2.0);
        EXPECT_NEAR (biquad.getA0(), norm, 1e-15);
        EXPECT_NEAR (biquad.getA1(), -2.0 * norm, 1e-15);
        // With K = tan(pi/4) = 1, b1 = 2(K² - 1)·norm is zero and b2 = (1 - K/Q + K²)·norm reduces
        // to (2 - 1/Q)·norm.
        EXPECT_NEAR (biquad.getB1(), 0.0, 1e-15);
        EXPECT_NEAR (biquad.getB2(), (2.0 - 1.0 / 0.707) * norm, 1e-15);
    }

    // Runs 40000 samples of a unit sine through the filter and keeps the largest output after
    // sample 30000, once the start-up has died away. The result is the filter's steady gain at
    // that frequency.
    double sineAmplitudeThrough (Biquad& biquad, double normalisedFrequency)
    {
        double peak = 0.0;
        for (int i = 0; i < 40000; ++i)
        {
            const double y = biquad.process (std::sin (2.0 * pi * normalisedFrequency * i));
            if (i > 30000)
                peak = std::max (peak, std::abs (y));
        }
        return peak;
    }

    TEST (Biquad, HighPassStopsFarBelowAndPassesFarAbove)
    {
        // Two separate filters, so the state left by one sine cannot reach the other.
        Biquad low, high;
        low.setHighPass (150.0 / 44100.0, 0.707, 0.0);
        high.setHighPass (150.0 / 44100.0, 0.707, 0.0);
        // 10 Hz lies far below the 150 Hz corner and must come out below 0.006 of its amplitude,
        // while 3000 Hz must pass within 0.5 %.
        EXPECT_LT (sineAmplitudeThrough (low, 10.0 / 44100.0), 0.006);
        EXPECT_NEAR (sineAmplitudeThrough (high, 3000.0 / 44100.0), 1.0, 0.005);
    }

    //==============================================================================
    void fillBass (test::StageFixture& fixture, double normalisedFrequency, bool opposite)
    {
        for (int i = 0; i < fixture.source.getNumSamples(); ++i)
        {
            // Channel 0 carries a 0.5 sine. Channel 1 carries its negation when opposite is set
            // and half of it otherwise, so the two channels are never identical.
            const auto l = (float) (0.5 * std::sin (2.0 * pi * normalisedFrequency * i));
            fixture.context->bassBand.setSample (0, i, l);
            fixture.context->bassBand.setSample (1, i, opposite ? -l : l * 0.5f);
        }
    }

    // Default settings except the mono-bass frequency, which StereoBassFocus reads through the
    // context.
    MasteringSettings withMonoBass (float hz)
    {
        MasteringSettings s;
        s.monoBassHz = hz;
        return s;
    }

    TEST (StereoBassFocus, OppositeChannelsCancelFarBelowTheMonoBassFrequencyAndPassFarAbove)
    {
        // Opposite channels have no common part. At 10 Hz, far below the 200 Hz mono-bass
        // frequency, both channels must fall to silence; at 4 kHz, far above it, both must keep
        // their 0.5 amplitude. Only samples from 30000 on are measured, past the start-up.
        for (const auto& [frequency, expectedPeak] : {std::pair{10.0, 0.0}, std::pair{4000.0, 0.5}})
        {
            test::StageFixture fixture (test::silence (2, 40000), 0, 40000, withMonoBass (200.0f));
            fillBass (fixture, frequency / 44100.0, true);
            StereoBassFocus (*fixture.context).run();
            EXPECT_NEAR (fixture.context->bassBand.getMagnitude (0, 30000, 10000), expectedPeak, 0.02)
                << frequency;
            EXPECT_NEAR (fixture.context->bassBand.getMagnitude (1, 30000, 10000), expectedPeak, 0.02)
                << frequency;
        }
    }

    TEST (StereoBassFocus, EqualChannelsAndAZeroFrequencyLeaveTheBandAsItWas)
    {
        // Both cases must leave the band within 2.5e-7 of its input. At 0 Hz the channels are
        // unrelated, and at 150 Hz they are identical, so the pair is already mono.
        for (const float monoBass : {0.0f, 150.0f})
        {
            test::StageFixture fixture (test::silence (2, 3000), 0, 3000, withMonoBass (monoBass));
            const auto input = test::randomSamples (3000, 61);
            for (int i = 0; i < 3000; ++i)
            {
                fixture.context->bassBand.setSample (0, i, input[(size_t) i]);
                // With a mono-bass frequency of 0, any stereo picture passes.
                fixture.context->bassBand.setSample (
                    1, i, monoBass == 0.0f ? 0.3f * input[(size_t) (2999 - i)] : input[(size_t) i]);
            }
            const auto before = fixture.context->bassBand;
            StereoBassFocus (*fixture.context).run();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 3000; ++i)
                    ASSERT_NEAR (fixture.context->bassBand.getSample (ch, i), before.getSample (ch, i),
                                 2.5e-7)
                        << monoBass << " Hz, channel " << ch << ", sample " << i;
        }
    }

    TEST (StereoBassFocus, TouchesOnlyTheBassBandWithinTheRange)
    {
        test::StageFixture fixture (test::silence (2, 4000), 1000, 3000, withMonoBass (200.0f));
        auto& context = *fixture.context;
        fillBass (fixture, 20.0 / 44100.0, true);
        for (auto* band : {&context.midBand, &context.highBand})
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4000; ++i)
                    band->setSample (ch, i, 0.3f);
        const auto bassBefore = context.bassBand;
        const auto midBefore = context.midBand;

        StereoBassFocus (context).run();

        EXPECT_TRUE (test::sameBits (context.midBand, midBefore));
        for (int ch = 0; ch < 2; ++ch)
        {
            // Samples 999 and 3000 lie just outside [1000, 3000) and must be untouched. Sample
            // 2000, inside the range, must change, because 20 Hz bass in opposite channels is
            // taken out there.
            EXPECT_EQ (context.bassBand.getSample (ch, 999), bassBefore.getSample (ch, 999));
            EXPECT_EQ (context.bassBand.getSample (ch, 3000), bassBefore.getSample (ch, 3000));
            EXPECT_NE (context.bassBand.getSample (ch, 2000), bassBefore.getSample (ch, 2000));
        }
        // Progress is a share of the whole source: the last processed sample, 2999, over 4000
        // samples. Stage and pass progress must be equal.
        EXPECT_EQ (fixture.progress.getStageText(), "Stereo bass focus channel");
        EXPECT_EQ (fixture.progress.stageProgress.load(), fixture.progress.passProgress.load());
        EXPECT_FLOAT_EQ (fixture.progress.passProgress.load(), 2999.0f / 4000.0f);
    }
} // namespace
} // namespace tarnwell

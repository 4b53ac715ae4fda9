/*
 * Checks the dynamics units: the look-ahead delay and the lengths it is given, and the envelope
 * follower's attack and release. The compressor is matched bit for bit against PlainCompressor, a
 * direct transcription of its arithmetic, and is also checked for its static curve and keyed mode.
 * The limiter is checked for its ceiling, release and input gain. Each configure call writes two
 * diagnostic lines, so tests that do not check those lines configure their units while a
 * DiagnosticCapture named quiet is alive.
 */
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"

#include "chain/EnvelopeFollower.h"
#include "chain/LookAheadCompressor.h"
#include "chain/LookAheadDelay.h"
#include "chain/LookAheadLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwell
{
namespace
{
    // 10^(-0.5/20) and 10^(-0.25/20), the linear factors of ceilings at -0.5 dB and -0.25 dB.
    constexpr double minusHalfDb = 0.9440608762859234;
    constexpr double minusQuarterDb = 0.9716279515771061;

    //==============================================================================
    struct LookAheadCase
    {
        double sampleRate;
        double ms;
        int expectedSamples;
        const char* expectedMsText;
    };

    class LookAheadLengths : public ::testing::TestWithParam<LookAheadCase>
    {
    };

    TEST_P (LookAheadLengths, BothUnitsRoundTheTimeUpAndWriteTheirTwoLines)
    {
        const auto& c = GetParam();
        test::DiagnosticCapture capture;

        LookAheadCompressor compressor;
        // Lengths are ceil(rate · ms / 1000). For example, 0.2 ms at 44100 Hz is 8.82, rounded up
        // to 9; 0.5 ms at 44100 Hz is 22.05, rounded up to 23; 0.5 ms at 48000 Hz is exactly 24.
        compressor.configure (c.sampleRate, 10.0, 100.0, -2.0, 2.0, c.ms, 8.2);
        LookAheadLimiter limiter;
        limiter.configure (c.sampleRate, 20.0, -0.5, c.ms);

        EXPECT_EQ (compressor.getLookAheadSamples(), c.expectedSamples);
        EXPECT_EQ (limiter.getLookAheadSamples(), c.expectedSamples);

        const std::string msLine = std::string ("MS for comp look ahead: ") + c.expectedMsText;
        const std::string samplesLine = "Samples for comp look ahead: " + std::to_string (c.expectedSamples);
        // Both units write the same two lines, so the capture holds them twice, in the order
        // configure was called. The milliseconds are printed without trailing zeros, as 10 and not
        // 10.0.
        EXPECT_EQ (capture.lines(), (std::vector<std::string>{msLine, samplesLine, msLine, samplesLine}));
    }

    INSTANTIATE_TEST_SUITE_P (
        Table, LookAheadLengths,
        ::testing::Values (LookAheadCase{44100, 0.0, 0, "0"}, LookAheadCase{44100, 0.2, 9, "0.2"},
                           LookAheadCase{44100, 0.5, 23, "0.5"}, LookAheadCase{44100, 10.0, 441, "10"},
                           LookAheadCase{48000, 0.0, 0, "0"}, LookAheadCase{48000, 0.2, 10, "0.2"},
                           LookAheadCase{48000, 0.5, 24, "0.5"}, LookAheadCase{48000, 10.0, 480, "10"},
                           LookAheadCase{88200, 0.0, 0, "0"}, LookAheadCase{88200, 0.2, 18, "0.2"},
                           LookAheadCase{88200, 0.5, 45, "0.5"}, LookAheadCase{88200, 10.0, 882, "10"},
                           LookAheadCase{96000, 0.0, 0, "0"}, LookAheadCase{96000, 0.2, 20, "0.2"},
                           LookAheadCase{96000, 0.5, 48, "0.5"}, LookAheadCase{96000, 10.0, 960, "10"}));

    //==============================================================================
    struct DelayCase
    {
        int length;
        int expectedDelay;
    };

    class LookAheadDelayLengths : public ::testing::TestWithParam<DelayCase>
    {
    };

    // A length of 0 passes the input straight through, and a length of 1 delays by one sample, as
    // a length of 2 does. From 2 on the delay is length - 1, so 441, the limiter's 10 ms at 44100
    // Hz, delays by 440.
    TEST_P (LookAheadDelayLengths, DelayOneLessThanTheLengthFromTwoOn)
    {
        const auto& c = GetParam();
        LookAheadDelay delay;
        delay.setLength (c.length);

        const auto input = test::randomSamples (2000, c.length + 1);
        for (int i = 0; i < 2000; ++i)
        {
            // Until the delay has filled, the output is 0.
            const double expected =
                i >= c.expectedDelay ? (double) input[(size_t) (i - c.expectedDelay)] : 0.0;
            ASSERT_EQ (delay.process (input[(size_t) i]), expected) << i;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, LookAheadDelayLengths,
                              ::testing::Values (DelayCase{0, 0}, DelayCase{1, 1}, DelayCase{2, 1},
                                                 DelayCase{9, 8}, DelayCase{23, 22}, DelayCase{441, 440}));

    //==============================================================================
    TEST (EnvelopeFollower, ReachesNinetyNinePercentOfAStepInItsTime)
    {
        EnvelopeFollower follower;
        // 10 ms at 44100 Hz is 441 samples, and 100 ms is 4410. In each of those spans the
        // envelope covers 99 % of the way to its input: it rises to 0.99, then falls to 1 % of
        // that.
        follower.setUp (44100.0, 10.0, 100.0);

        for (int i = 0; i < 441; ++i)
            follower.process (1.0);
        EXPECT_NEAR (follower.getEnvelope(), 0.99, 1e-9);

        for (int i = 0; i < 4410; ++i)
            follower.process (0.0);
        EXPECT_NEAR (follower.getEnvelope(), 0.99 * 0.01, 1e-9);
    }

    TEST (EnvelopeFollower, ZeroTimesFollowTheInputAtOnce)
    {
        EnvelopeFollower follower;
        follower.setUp (48000.0, 0.0, 0.0);
        // Times of 0 give coefficients of 0, so the envelope is the input itself.
        EXPECT_EQ (follower.getAttackCoefficient(), 0.0);
        EXPECT_EQ (follower.getReleaseCoefficient(), 0.0);

        for (const double x : {0.3, 0.9, 0.1, 0.0, 0.5})
            EXPECT_EQ (follower.process (x), x);
    }

    //==============================================================================
    /** The compressor as its arithmetic is laid down: the level in decibels and the
        power are worked out for every sample. */
    class PlainCompressor
    {
    public:
        // The coefficients are 0.01^(1 / samples in the time). With a time of 0 the exponent is
        // 1/0 = +inf, and 0.01^inf is 0, the same as the follower's zero-time coefficient. The
        // look-ahead length is rounded up, as in LookAheadLengths.
        PlainCompressor (double rate, double attackMs, double releaseMs, double thresholdDb,
                         double slopeValue, double lookAheadMs, double smoothingValue)
            : fs (rate)
            , threshold (thresholdDb)
            , slope (slopeValue)
            , smoothing (smoothingValue)
            , attack (std::pow (0.01, 1.0 / (attackMs * rate * 0.001)))
            , release (std::pow (0.01, 1.0 / (releaseMs * rate * 0.001)))
            , length ((int) std::ceil ((rate * lookAheadMs) * 0.001))
            , line ((size_t) length, 0.0)
        {
        }

        double process (double x, double key)
        {
            double delayed = x;
            if (length > 0)
            {
                // The read index is one past the write index, so a line of length L delays by L -
                // 1. Reading before writing makes a length of 1 a one-sample delay, as
                // LookAheadDelay gives.
                const int read = write + 1 == length ? 0 : write + 1;
                delayed = line[(size_t) read];
                line[(size_t) write] = x;
                write = write + 1 == length ? 0 : write + 1;
            }

            const double a = std::abs (key);
            // One-pole follower on the key's magnitude: the coefficient is attack while the key is
            // above the envelope and release otherwise.
            envelope = (envelope - a) * (a > envelope ? attack : release) + a;
            // The smoothing amount scales with rate / 44100, so 8.2 at 88200 Hz becomes 16.4. The
            // smoothed level is then a running mean that weights the old value k to 1 against the
            // envelope.
            const double k = (smoothing * fs) / 44100.0;
            smoothed = (smoothed * k + envelope) / (k + 1);
            const double levelDb = 20 * std::log10 (smoothed);
            // The gain in dB is (threshold - level) · slope, capped at 0. For example, a level 1
            // dB over the threshold with slope 3.6 gives -3.6 dB. At silence, log10 of 0 is minus
            // infinity, and a positive slope keeps the gain at 0 dB.
            const double gainDb = std::min (0.0, (threshold - levelDb) * slope);
            return std::pow (10, gainDb / 20) * delayed;
        }

    private:
        double fs, threshold, slope, smoothing, attack, release;
        int length;
        std::vector<double> line;
        int write = 0;
        double envelope = 0.0, smoothed = 0.0;
    };

    /** Noise under a slow swell, so that the level crosses the threshold often. */
    std::vector<float> swellingNoise (int samples, juce::int64 seed, float peak)
    {
        auto noise = test::randomSamples (samples, seed);
        for (int i = 0; i < samples; ++i)
            noise[(size_t) i] *= peak * (float) (0.5 + 0.5 * std::sin (i * 0.0021));
        return noise;
    }

    struct CompressorCase
    {
        double rate, attackMs, releaseMs, thresholdDb, slope, lookAheadMs, smoothing;
        float peak;
    };

    class CompressorArithmetic : public ::testing::TestWithParam<CompressorCase>
    {
    };

    TEST_P (CompressorArithmetic, EverySampleMatchesThePlainFormulaBitForBit)
    {
        const auto& c = GetParam();
        test::DiagnosticCapture quiet;
        // Separate units and separate plain models keep the keyed path's state apart from the
        // plain path's. The unkeyed model is given the input itself as its key.
        LookAheadCompressor unit, keyed;
        unit.configure (c.rate, c.attackMs, c.releaseMs, c.thresholdDb, c.slope, c.lookAheadMs, c.smoothing);
        keyed.configure (c.rate, c.attackMs, c.releaseMs, c.thresholdDb, c.slope, c.lookAheadMs, c.smoothing);
        PlainCompressor plain (c.rate, c.attackMs, c.releaseMs, c.thresholdDb, c.slope, c.lookAheadMs,
                               c.smoothing);
        PlainCompressor plainKeyed (c.rate, c.attackMs, c.releaseMs, c.thresholdDb, c.slope, c.lookAheadMs,
                                    c.smoothing);

        const auto signal = swellingNoise (20000, 5, c.peak);
        const auto key = swellingNoise (20000, 6, c.peak * 1.2f);
        int reduced = 0;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const double x = signal[i];
            const double y = unit.processSample (x);
            // Exact equality: the unit has to produce the same doubles as the plain formula at
            // every sample, including during the look-ahead fill.
            ASSERT_EQ (y, plain.process (x, x)) << i;
            ASSERT_EQ (keyed.processSampleKeyed (x, key[i]), plainKeyed.process (x, key[i])) << i;
            // Counts samples cut by more than 0.1 %. Only the positive-slope cases must reach 100
            // of 20000; the zero-slope and negative-slope cases are held just to the plain
            // formula.
            if (std::abs (y) < std::abs (x) * 0.999)
                ++reduced;
        }
        if (c.slope > 0.0)
        {
            EXPECT_GT (reduced, 100);
        }
    }

    // The cases include zero attack, release and smoothing, a zero slope, a negative slope, and
    // look-ahead at 44100, 48000 and 96000 Hz.
    INSTANTIATE_TEST_SUITE_P (Settings, CompressorArithmetic,
                              ::testing::Values (CompressorCase{44100, 30, 100, -2.0, 3.6, 0.0, 8.2, 1.6f},
                                                 CompressorCase{44100, 10, 25, -3.0, 10.8, 0.0, 12.0, 1.2f},
                                                 CompressorCase{48000, 20, 200, -2.8, 2.8, 0.2, 8.2, 1.5f},
                                                 CompressorCase{96000, 13, 100, -1.9, 2.24, 0.5, 17.0, 1.4f},
                                                 CompressorCase{44100, 0, 0, -6.0, 1.0, 0.0, 0.0, 1.0f},
                                                 CompressorCase{22050, 13, 100, -2.0, 0.0, 0.0, 12.0, 2.0f},
                                                 CompressorCase{44100, 5, 50, -2.0, -0.5, 0.2, 8.2, 1.5f}));

    // The rate is fixed at 44100 Hz, with a 100 ms release and smoothing 8.2; the capture lives
    // only while configure runs.
    LookAheadCompressor makeCompressor (double thresholdDb, double slope, double lookAheadMs = 0.0,
                                        double attackMs = 10.0)
    {
        test::DiagnosticCapture quiet;
        LookAheadCompressor unit;
        unit.configure (44100.0, attackMs, 100.0, thresholdDb, slope, lookAheadMs, 8.2);
        return unit;
    }

    struct StaticCase
    {
        double thresholdDb;
        double slope;
        double inputDb;
        double expectedOutputDb;
    };

    class CompressorStaticCurve : public ::testing::TestWithParam<StaticCase>
    {
    };

    TEST_P (CompressorStaticCurve, SettlesAtThresholdPlusOneMinusSlopeTimesTheExcess)
    {
        const auto& c = GetParam();
        auto unit = makeCompressor (c.thresholdDb, c.slope);
        const double level = std::pow (10.0, c.inputDb / 20.0);

        // An alternating ±level square has a constant magnitude, so within a second of samples the
        // envelope and the smoothed level settle on it.
        double y = 0.0;
        for (int i = 0; i < 44100; ++i)
            y = unit.processSample (i % 2 == 0 ? level : -level);

        EXPECT_NEAR (20.0 * std::log10 (std::abs (y)), c.expectedOutputDb, 1e-6);
    }

    // Over the threshold T, an input L comes out at T + (1 - slope)(L - T). For example, T = -2
    // dB, slope 3.6 and L = 0 dB give -2 - 2.6 · 2 = -7.2 dB, and slope 1 gives T itself. Inputs
    // below T, such as -3 dB under -2.5 dB, pass unchanged.
    INSTANTIATE_TEST_SUITE_P (Curve, CompressorStaticCurve,
                              ::testing::Values (StaticCase{-2.0, 3.6, 0.0, -2.0 - 2.6 * 2.0},
                                                 StaticCase{-3.0, 1.0, 0.0, -3.0},
                                                 StaticCase{-6.0, 2.0, -1.0, -6.0 - 1.0 * 5.0},
                                                 StaticCase{-2.5, 7.8, -3.0, -3.0},
                                                 StaticCase{-2.0, 3.6, -20.0, -20.0}));

    TEST (LookAheadCompressor, BelowTheThresholdTheOutputIsExactlyTheDelayedInput)
    {
        // 0.2 ms gives 9 look-ahead samples, a delay of 8. Inputs of at most 0.5, about -6 dB,
        // stay below -2.8 dB, so each output is exactly the input from 8 samples before.
        auto unit = makeCompressor (-2.8, 2.8, 0.2);
        const auto input = test::randomSamples (3000, 8, 0.5f);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double expected = i >= 8 ? (double) input[i - 8] : 0.0;
            ASSERT_EQ (unit.processSample (input[i]), expected) << i;
        }
    }

    TEST (LookAheadCompressor, SilenceStaysSilentWithoutNonNumbers)
    {
        // At silence the level in dB is minus infinity, yet the output must stay exactly 0 and the
        // smoothed level 0, with no NaN anywhere.
        auto unit = makeCompressor (-2.0, 3.6);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (unit.processSample (0.0), 0.0);
        EXPECT_EQ (unit.getSmoothedLevel(), 0.0);
    }

    TEST (LookAheadCompressor, ZeroAttackEnvelopeEqualsEveryRisingInput)
    {
        // With an attack of 0, each rising input becomes the envelope at once.
        auto unit = makeCompressor (-2.0, 3.6, 0.0, 0.0);
        for (const double x : {0.1, 0.4, 0.45, 0.9, 1.3})
        {
            unit.processSample (x);
            EXPECT_EQ (unit.getFollower().getEnvelope(), x);
        }
    }

    TEST (LookAheadCompressor, KeyedUnitFollowsOnlyItsKey)
    {
        // 0.5 ms gives 23 look-ahead samples, a delay of 22. A silent key applies no gain, so each
        // output is the input from 22 samples before.
        auto silentKey = makeCompressor (-20.0, 4.0, 0.5);
        const auto input = test::randomSamples (2000, 9);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (silentKey.processSampleKeyed (input[i], 0.0), i >= 22 ? (double) input[i - 22] : 0.0)
                << i;

        // A loud key over a silent input still gives 0 at every sample, so the output is built
        // from the input alone.
        auto loudKey = makeCompressor (-20.0, 4.0, 0.5);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (loudKey.processSampleKeyed (0.0, input[i] * 4.0), 0.0) << i;
    }

    TEST (LookAheadCompressor, SlopeAndThresholdAreKeptAsConfigured)
    {
        const auto unit = makeCompressor (-2.5, 3.75);
        EXPECT_EQ (unit.getThresholdDb(), -2.5);
        EXPECT_EQ (unit.getSlope(), 3.75);
    }

    //==============================================================================
    LookAheadLimiter makeLimiter (double releaseMs, double ceilingDb, double inputGainDb = 0.0,
                                  double rate = 44100.0)
    {
        // 10 ms of look-ahead, so 441 samples at 44100 Hz and a delay of 440.
        test::DiagnosticCapture quiet;
        LookAheadLimiter limiter;
        limiter.configure (rate, releaseMs, ceilingDb, 10.0);
        limiter.setInputGainDb (inputGainDb);
        return limiter;
    }

    struct CeilingCase
    {
        double ceilingDb;
        double expectedFactor;
    };

    class LimiterCeiling : public ::testing::TestWithParam<CeilingCase>
    {
    };

    TEST_P (LimiterCeiling, BelowFullScaleOnlyDelaysAndScalesByTheCeiling)
    {
        const auto& c = GetParam();
        // Input below full scale needs no limiting, so each output must equal the input from 440
        // samples before, times the ceiling factor, exactly.
        auto limiter = makeLimiter (44.0, c.ceilingDb);
        EXPECT_EQ (limiter.getCeilingGain(), c.expectedFactor);

        const auto input = test::randomSamples (3000, 10, 0.999f);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double delayed = i >= 440 ? (double) input[i - 440] : 0.0;
            ASSERT_EQ (limiter.processSample (input[i]), c.expectedFactor * delayed) << i;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Ceilings, LimiterCeiling,
                              ::testing::Values (CeilingCase{-0.5, minusHalfDb},
                                                 CeilingCase{-0.25, minusQuarterDb}, CeilingCase{0.0, 1.0}));

    TEST (LookAheadLimiter, AnIsolatedPeakPassesAfterTheEnvelopeHasReleased)
    {
        auto limiter = makeLimiter (20.0, -0.5);
        ASSERT_EQ (limiter.getLookAheadSamples(), 441);

        std::vector<double> out;
        out.push_back (limiter.processSample (2.0));
        for (int i = 1; i < 1000; ++i)
            out.push_back (limiter.processSample (0.0));

        // The spike of 2.0 leaves at sample 440 as 2 · 0.944, about 1.888, and every other output
        // is 0.
        EXPECT_EQ (out[440], 2.0 * minusHalfDb);
        EXPECT_NEAR (out[440], 1.888, 0.001);
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (i != 440)
            {
                EXPECT_EQ (out[i], 0.0) << i;
            }
        }
    }

    TEST (LookAheadLimiter, ASustainedLoudSineSettlesAtTheCeiling)
    {
        // A 2.0 sine at 100 Hz is held for one second. After the first half second its peaks must
        // sit within 0.01 of the -0.5 dB ceiling factor.
        auto limiter = makeLimiter (44.0, -0.5);
        double peak = 0.0;
        for (int i = 0; i < 44100; ++i)
        {
            const double y =
                limiter.processSample (2.0 * std::sin (i * 2.0 * 3.141592653589793 * 100.0 / 44100.0));
            if (i > 22050)
                peak = std::max (peak, std::abs (y));
        }
        EXPECT_NEAR (peak, minusHalfDb, 0.01);
    }

    TEST (LookAheadLimiter, ZeroReleaseEnvelopeIsTheGainedInputOfEachSample)
    {
        // With a release of 0 and +6 dB of input gain, the envelope is the magnitude of the gained
        // input at each sample, falling as fast as it rises.
        auto limiter = makeLimiter (0.0, -0.5, 6.0);
        for (const double x : {0.2, 0.9, -0.1, 0.0, -1.4, 0.3})
        {
            limiter.processSample (x);
            EXPECT_EQ (limiter.getFollower().getEnvelope(), std::abs (limiter.getInputGain() * x));
        }
    }

    TEST (LookAheadLimiter, InputGainInDecibels)
    {
        EXPECT_EQ (makeLimiter (20.0, -0.5, 0.0).getInputGain(), 1.0);
        // +8 dB is 10^(8/20), about 2.512.
        EXPECT_NEAR (makeLimiter (20.0, -0.5, 8.0).getInputGain(), 2.51188643150958, 1e-14);

        // The gain comes before detection: 0.5 at +8 dB exceeds full scale and is divided down.
        auto limiter = makeLimiter (0.0, 0.0, 8.0);
        // 0.5 · 2.512 is about 1.256. After 500 samples, past the 440-sample delay, the output
        // must sit at exactly 1.0 under the 0 dB ceiling.
        double y = 0.0;
        for (int i = 0; i < 500; ++i)
            y = limiter.processSample (0.5);
        EXPECT_EQ (y, 1.0);
    }
} // namespace
} // namespace tarnwell

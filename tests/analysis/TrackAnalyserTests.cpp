// The analysis against figures known without it: pink noise is flat in
// third-octave bands, a sine lies in its own band, one channel reads as two
// copies of it, and the loudness is libebur128's.

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalyser.h"
#include "passes/ChannelPasses.h"
#include "support/DspTestSupport.h"
#include "support/OutputTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstring>

namespace tarnwell
{
namespace
{
    constexpr double rate = 44100.0;

    /** Paul Kellett's refined pink-noise filter on seeded white noise: within
        0.05 dB of a 3 dB-per-octave slope from 9.2 Hz up at 44.1 kHz. */
    juce::AudioBuffer<float> pinkNoise (int samples, juce::int64 seed)
    {
        // One channel, filled sample by sample from the seeded generator, so a given seed always
        // gives the same noise.
        juce::AudioBuffer<float> buffer (1, samples);
        juce::Random random (seed);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (int i = 0; i < samples; ++i)
        {
            // White noise, uniform in -1..1.
            const double white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            // The sum of the filter stages; b6 is updated only after the sum, so it adds the
            // previous sample's white term.
            const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
            b6 = white * 0.115926;
            buffer.setSample (0, i, (float) (pink * 0.05));
        }
        return buffer;
    }

    juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, (float) (0.5 * std::sin (test::twoPi * frequency * i / sampleRate)));
        return buffer;
    }

    juce::AudioBuffer<float> dualMono (const juce::AudioBuffer<float>& mono)
    {
        juce::AudioBuffer<float> both (2, mono.getNumSamples());
        // Both channels become exact copies of the mono signal.
        both.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
        both.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
        return both;
    }

    TrackAnalysis analysed (const juce::AudioBuffer<float>& audio, double sampleRate = rate)
    {
        const auto analysis = TrackAnalyser::analyse (audio, sampleRate);
        // A missing result fails the test but returns an empty TrackAnalysis, so the caller's
        // checks still run.
        EXPECT_TRUE (analysis.has_value());
        return analysis.value_or (TrackAnalysis{});
    }

    bool sameCurve (const ThirdOctaveBands::Curve& a, const ThirdOctaveBands::Curve& b)
    {
        for (size_t band = 0; band < a.size(); ++band)
        {
            if (a[band].has_value() != b[band].has_value())
                return false;
            // The comparison is bitwise, so equal means the same bits in every present band,
            // stricter than any tolerance; both curves are read over a.size() bands.
            if (a[band].has_value() && std::memcmp (&*a[band], &*b[band], sizeof (double)) != 0)
                return false;
        }
        return true;
    }

    TEST (TrackAnalyser, SeededPinkNoiseReadsFlatInEveryBand)
    {
        // Two minutes of noise with a fixed seed, so the figures are the same on every run.
        const auto analysis = analysed (pinkNoise ((int) (120 * rate), 2026));

        for (int band = 0; band < ThirdOctaveBands::count; ++band)
        {
            // Each band must hold a level, and a failure names the band by its nominal frequency.
            ASSERT_TRUE (analysis.balanceDb[(size_t) band].has_value()) << ThirdOctaveBands::nominalHz (band);
            EXPECT_NEAR (*analysis.balanceDb[(size_t) band], 0.0, 0.5) << ThirdOctaveBands::nominalHz (band);
        }
    }

    struct SineCase
    {
        double frequency;
        double sampleRate;
        int band;
    };

    void PrintTo (const SineCase& c, std::ostream* out)
    {
        *out << c.frequency << " Hz at " << c.sampleRate << " Hz";
    }

    class SineBand : public ::testing::TestWithParam<SineCase>
    {
    };

    TEST_P (SineBand, PutsItsEnergyInItsOwnBand)
    {
        const auto& c = GetParam();
        // Three seconds of a stereo sine at the case's own rate.
        const auto analysis =
            analysed (sine (2, (int) (3 * c.sampleRate), c.frequency, c.sampleRate), c.sampleRate);

        ASSERT_TRUE (analysis.balanceDb[(size_t) c.band].has_value());
        const double own = *analysis.balanceDb[(size_t) c.band];
        for (int band = 0; band < ThirdOctaveBands::count; ++band)
        {
            // The window keeps the sine out of its neighbours, and far out of the rest.
            const double below = std::abs (band - c.band) > 4 ? 90.0 : 30.0;
            // Bands without a value, such as those above the Nyquist frequency, are not checked.
            if (band != c.band && analysis.balanceDb[(size_t) band].has_value())
            {
                EXPECT_LT (*analysis.balanceDb[(size_t) band], own - below)
                    << ThirdOctaveBands::nominalHz (band);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (TrackAnalyser, SineBand,
                              ::testing::Values (SineCase{1000.0, 44100.0, 15}, SineCase{997.0, 48000.0, 15},
                                                 SineCase{131.0, 44100.0, 6}, SineCase{10300.0, 96000.0, 25},
                                                 SineCase{51.0, 44100.0, 2}));

    TEST (TrackAnalyser, OneChannelReadsAsItsDualMonoCopy)
    {
        // Four seconds of the test signal on one channel.
        const auto mono = test::makeTestSignal (1, (int) (4 * rate), rate);
        const auto single = analysed (mono);
        const auto copied = analysed (dualMono (mono));

        // The signal has to pass the gate, or the equality checks below would compare empty
        // results.
        ASSERT_GT (single.gatedBlocks, 0);
        EXPECT_EQ (single.gatedBlocks, copied.gatedBlocks);
        // The curves must match bit for bit, not just closely.
        EXPECT_TRUE (sameCurve (single.balanceDb, copied.balanceDb));
        ASSERT_TRUE (single.loudness.has_value() && copied.loudness.has_value());
        EXPECT_DOUBLE_EQ (single.loudness->integratedLufs, copied.loudness->integratedLufs);
    }

    struct WidthCase
    {
        const char* name;
        double expected;
        double tolerance;
    };

    /** Side over mid energy of stereo pictures whose figure is known: one source in
        both channels, one channel alone, two unrelated noises of equal level. */
    juce::AudioBuffer<float> stereoPicture (const std::string& name)
    {
        const int samples = (int) (20 * rate);
        // Seeded random noise at 0.3; seed 8 below gives the unrelated right channel.
        auto left = test::randomSignal (1, samples, 7, 0.3f);
        if (name == "unrelated")
        {
            const auto right = test::randomSignal (1, samples, 8, 0.3f);
            auto both = dualMono (left);
            both.copyFrom (1, 0, right, 0, 0, samples);
            return both;
        }
        auto both = dualMono (left);
        // "left alone" silences the right channel; any name other than the two tested here stays
        // dual mono.
        if (name == "left alone")
            both.clear (1, 0, samples);
        return both;
    }

    void PrintTo (const WidthCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class StereoWidth : public ::testing::TestWithParam<WidthCase>
    {
    };

    TEST_P (StereoWidth, IsSideEnergyOverMidEnergyInEveryBand)
    {
        const auto& c = GetParam();
        const auto analysis = analysed (stereoPicture (c.name));
        for (int band = 0; band < ThirdOctaveBands::count; ++band)
        {
            ASSERT_TRUE (analysis.widthRatio[(size_t) band].has_value());
            EXPECT_NEAR (*analysis.widthRatio[(size_t) band], c.expected, c.tolerance)
                << c.name << " " << ThirdOctaveBands::nominalHz (band);
        }
    }

    INSTANTIATE_TEST_SUITE_P (TrackAnalyser, StereoWidth,
                              ::testing::Values (WidthCase{"dual mono", 0.0, 1.0e-12},
                                                 WidthCase{"left alone", 1.0, 1.0e-9},
                                                 WidthCase{"unrelated", 1.0, 0.35}));

    TEST (TrackAnalyser, LeavesOutTheBandsAboveTheNyquistFrequency)
    {
        const double lowRate = 8000.0;
        // An 8 kHz rate puts the Nyquist frequency at 4 kHz, so every band reaching past 4 kHz
        // must be absent.
        const auto analysis = analysed (test::randomSignal (2, (int) (3 * lowRate), 3, 0.3f), lowRate);

        for (int band = 0; band < ThirdOctaveBands::count; ++band)
            EXPECT_EQ (analysis.balanceDb[(size_t) band].has_value(),
                       ThirdOctaveBands::upperEdgeHz (band) <= 4000.0)
                << ThirdOctaveBands::nominalHz (band);
        EXPECT_TRUE (analysis.balanceDb[20].has_value());  // 3.15 kHz
        EXPECT_FALSE (analysis.balanceDb[21].has_value()); // 4 kHz reaches past 4 kHz
    }

    TEST (TrackAnalyser, SilenceAndOneSampleHaveNoBalanceAndNoRatio)
    {
        // Both a single sample and two seconds of silence must give no gated blocks, no band
        // levels and no ratio.
        for (const int samples : {1, (int) (2 * rate)})
        {
            const auto analysis = analysed (test::silence (2, samples));
            EXPECT_EQ (analysis.gatedBlocks, 0);
            EXPECT_FALSE (analysis.hasBalance());
            for (const auto& level : analysis.balanceDb)
                EXPECT_FALSE (level.has_value());
            EXPECT_FALSE (analysis.plrDb().has_value());
        }
    }

    TEST (TrackAnalyser, LoudnessAndPeakToLoudnessRatioAreLibebur128sOverTheRange)
    {
        const auto audio = test::makeTestSignal (2, (int) (8 * rate), rate);
        const int start = (int) (2 * rate);
        const int end = (int) (6 * rate);
        // Only the samples from 2 s to 6 s are analysed.
        const auto analysis = TrackAnalyser::analyse (audio, rate, start, end);
        ASSERT_TRUE (analysis.has_value() && analysis->loudness.has_value());

        juce::AudioBuffer<float> range (2, end - start);
        for (int ch = 0; ch < 2; ++ch)
            range.copyFrom (ch, 0, audio, ch, start, end - start);

        // The reference measure runs on a copy of just that range; 44100 matches rate.
        auto* state = ebur128_init (2, 44100, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved ((size_t) (2 * range.getNumSamples()));
        for (int i = 0; i < range.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (2 * i + ch)] = range.getSample (ch, i);
        ebur128_add_frames_float (state, interleaved.data(), (size_t) range.getNumSamples());
        double lufs = 0.0;
        ebur128_loudness_global (state, &lufs);
        ebur128_destroy (&state);
        const double truePeakDb = gainToDb (test::ebur128TruePeak (range, rate));

        EXPECT_NEAR (analysis->loudness->integratedLufs, lufs, 1.0e-6);
        EXPECT_NEAR (analysis->loudness->truePeakDbtp, truePeakDb, 1.0e-6);
        ASSERT_TRUE (analysis->plrDb().has_value());
        // The ratio is the true peak in dB minus the integrated loudness.
        EXPECT_NEAR (*analysis->plrDb(), truePeakDb - lufs, 1.0e-6);

        // The range's balance is that of the range on its own.
        const auto alone = analysed (range);
        EXPECT_TRUE (sameCurve (analysis->balanceDb, alone.balanceDb));
    }

    TEST (TrackAnalyser, GivesTheSameBitsOnOneThreadAndOnTwo)
    {
        const auto audio = test::makeTestSignal (2, (int) (30 * rate), rate);
        const auto shared = analysed (audio);
        std::optional<TrackAnalysis> alone;
        {
            // While this object lives the analysis runs on the calling thread only, so the test
            // compares the one-thread path with the default one.
            const ChannelPasses::CallingThreadOnly oneThread;
            alone = TrackAnalyser::analyse (audio, rate);
        }
        ASSERT_TRUE (alone.has_value());
        EXPECT_TRUE (sameCurve (shared.balanceDb, alone->balanceDb));
        EXPECT_TRUE (sameCurve (shared.widthRatio, alone->widthRatio));
        ASSERT_EQ (shared.averagePower.size(), alone->averagePower.size());
        // The average power is compared bitwise as well.
        EXPECT_EQ (std::memcmp (shared.averagePower.data(), alone->averagePower.data(),
                                shared.averagePower.size() * sizeof (double)),
                   0);
    }

    TEST (TrackAnalyser, StopsWhenCancelled)
    {
        // With cancel already set before the call, the analysis must return no result.
        const std::atomic<bool> cancel{true};
        EXPECT_FALSE (TrackAnalyser::analyse (test::makeTestSignal (2, (int) (4 * rate), rate), rate, &cancel)
                          .has_value());
    }

    //==============================================================================
    ThirdOctaveBands::Curve flatCurve (double level)
    {
        ThirdOctaveBands::Curve curve{};
        // Every band is set, including those outside the compared range.
        for (auto& band : curve)
            band = level;
        return curve;
    }

    TEST (TonalDistance, IsTheRmsOfTheBandDifferencesAboutTheirMean)
    {
        const auto flat = flatCurve (0.0);
        auto tilted = flatCurve (0.0);
        // +1 dB in the lower half of the compared bands, -1 dB in the upper half, and
        // 9 dB in a band that is not compared.
        for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
            tilted[(size_t) band] = band < 15 ? 1.0 : -1.0;
        // Band 0 lies outside the compared range, so its 9 dB must not count and its difference
        // stays empty.
        tilted[0] = 9.0;
        // Band 20 is lowered to -3, which puts it furthest from the mean, at -3 + 1/12.
        tilted[20] = -3.0;

        const auto distance = TonalDistance::between (tilted, flat);
        ASSERT_TRUE (distance.has_value());
        // 24 bands: 12 at +1, 11 at -1, one at -3; mean -1/12.
        double squares = 0.0;
        for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
        {
            // Each compared band's difference about the mean of -1/12; e.g. +1 becomes 1 + 1/12.
            const double d = *tilted[(size_t) band] + 1.0 / 12.0;
            squares += d * d;
        }
        EXPECT_NEAR (distance->rmsDb, std::sqrt (squares / 24.0), 1.0e-12);
        EXPECT_EQ (distance->furthestBand, 20);
        EXPECT_FALSE (distance->differencesDb[0].has_value());
        EXPECT_NEAR (*distance->differencesDb[3], 1.0 + 1.0 / 12.0, 1.0e-12);

        const auto reversed = TonalDistance::between (flat, tilted);
        ASSERT_TRUE (reversed.has_value());
        // Swapping the curves negates every difference, so the RMS is unchanged.
        EXPECT_NEAR (reversed->rmsDb, distance->rmsDb, 1.0e-12);
    }

    TEST (TonalDistance, IgnoresAnOffsetAndTakesOnlyTheBandsBothHave)
    {
        auto raised = flatCurve (3.0);
        // Band 26 is raised further, but lowRate lacks it, so it is never compared.
        raised[26] = 5.0;
        auto lowRate = flatCurve (0.0);
        // Bands 22 and up are emptied, as a low sample rate would leave them.
        for (int band = 22; band < ThirdOctaveBands::count; ++band)
            lowRate[(size_t) band].reset();

        const auto distance = TonalDistance::between (raised, lowRate);
        ASSERT_TRUE (distance.has_value());
        // The constant 3 dB offset goes away with the mean, so no distance remains.
        EXPECT_NEAR (distance->rmsDb, 0.0, 1.0e-12);
        EXPECT_FALSE (distance->differencesDb[26].has_value());

        // One shared band 2 dB above the other 18 of the 19 shared (63 Hz to 4 kHz):
        // its difference about the mean is 2 x 18/19, the others' -2/19.
        auto bumped = raised;
        bumped[10] = 5.0;
        const auto bumpedDistance = TonalDistance::between (bumped, lowRate);
        ASSERT_TRUE (bumpedDistance.has_value());
        EXPECT_NEAR (bumpedDistance->rmsDb, 2.0 * std::sqrt (18.0) / 19.0, 1.0e-12);
        EXPECT_NEAR (*bumpedDistance->differencesDb[10], 2.0 * 18.0 / 19.0, 1.0e-12);
        EXPECT_NEAR (*bumpedDistance->differencesDb[21], -2.0 / 19.0, 1.0e-12);
        EXPECT_EQ (bumpedDistance->furthestBand, 10);

        // Curves with no band in common give no result.
        EXPECT_FALSE (TonalDistance::between (raised, ThirdOctaveBands::Curve{}).has_value());
    }
} // namespace
} // namespace tarnwell

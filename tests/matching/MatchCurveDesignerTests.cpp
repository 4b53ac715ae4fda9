// The matching EQ's curve from a mix and a reference whose answer is known: the
// reference is the mix's own noise through a known smooth curve, and the mix
// through the designed curve and the filter, measured by the analysis, must
// land on it. Then the limit, the easing at the ends and at a band-limited
// file's edge, and a level difference alone.

#include "matching/MatchCurveDesigner.h"

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalyser.h"
#include "matching/MatchEqFilter.h"
#include "matching/ShapedNoise.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace tarnwell
{
namespace
{
    // The one seed means every call to noise draws the same random signal, so a reference differs
    // from the mix only by the shape put on it. 1 << 18 is 262144 samples, about 5.9 s at 44.1
    // kHz.
    constexpr double rate = 44100.0;
    constexpr int period = 1 << 18;
    constexpr juce::int64 seed = 11;

    using Shape = std::function<double (double)>;

    // Returns a gain in dB that is bell-shaped in octaves: peakDb at centreHz, falling to about
    // 0.61 of it at one octaves-width away. For example bell (5000, 2500, 5, 0.8) gives log2 2 /
    // 0.8 = 1.25 and exp (-0.78) ≈ 0.46, so about 2.3 dB.
    double bell (double hz, double centreHz, double peakDb, double octaves)
    {
        return peakDb * std::exp (-0.5 * std::pow (std::log2 (hz / centreHz) / octaves, 2.0));
    }

    // Tends to belowDb far below cornerHz and to 0 dB far above it, with half at the corner: shelf
    // (150, 150, 6) is 3 dB.
    double shelf (double hz, double cornerHz, double belowDb)
    {
        return belowDb / (1.0 + std::pow (hz / cornerHz, 2.0));
    }

    // A failed analysis marks the test failed but returns an empty TrackAnalysis, so the remaining
    // checks still run.
    TrackAnalysis analysed (const juce::AudioBuffer<float>& audio, double sampleRate = rate)
    {
        const auto analysis = TrackAnalyser::analyse (audio, sampleRate);
        EXPECT_TRUE (analysis.has_value());
        return analysis.value_or (TrackAnalysis{});
    }

    double flat (double)
    {
        return 0.0;
    }

    // Makes two channels. Rates below 30 kHz (the 16 kHz reference here) get a quarter of the
    // length, 65536 samples. An infinite cutoff is what the tests pass for a file with no band
    // limit.
    juce::AudioBuffer<float> noise (const Shape& shape = flat,
                                    double cutoffHz = std::numeric_limits<double>::infinity(),
                                    double sampleRate = rate)
    {
        return test::shapedNoise (2, sampleRate < 30000.0 ? period / 4 : period, sampleRate, seed, shape,
                                  cutoffHz);
    }

    // Filters a copy, so the caller's mix stays unfiltered for the next case.
    TrackAnalysis filtered (const juce::AudioBuffer<float>& mix, const MatchCurve& curve)
    {
        auto audio = mix;
        EXPECT_TRUE (MatchEqFilter (curve, rate).apply (audio));
        return analysed (audio);
    }

    // Argument order sets the sign of each band's difference. The halfway check below measures
    // both distances against the mix so that the signs agree.
    TonalDistance distance (const TrackAnalysis& a, const TrackAnalysis& b)
    {
        const auto result = TonalDistance::between (a.balanceDb, b.balanceDb);
        EXPECT_TRUE (result.has_value());
        return result.value_or (TonalDistance{});
    }

    double largestGain (const MatchCurve& curve)
    {
        const auto& gains = curve.getGainsDb();
        return *std::max_element (gains.begin(), gains.end());
    }

    double smallestGain (const MatchCurve& curve)
    {
        const auto& gains = curve.getGainsDb();
        return *std::min_element (gains.begin(), gains.end());
    }

    struct ShapeCase
    {
        std::string name;
        Shape shape;
    };
} // namespace

// Each shape must first differ from the mix by more than 1.5 dB rms, so matching it is a real
// test. The designer's reported before and residual distances must then agree with what the
// analysis measures.
TEST (MatchCurveDesigner,
      TheMixThroughTheCurveLiesWithinHalfADecibelOfTheReferenceInEveryBandAndHalfwayAtHalf)
{
    // The high shelf is 0 dB far down and -7 dB far up, -3.5 dB at 5 kHz. The tilt is 1.2 dB per
    // octave about 1 kHz, so about -6 dB at 31.5 Hz and +4.8 dB at 16 kHz.
    const std::vector<ShapeCase> cases{
        {"low shelf", [] (double hz) { return shelf (hz, 150.0, 6.0); }},
        {"high shelf", [] (double hz) { return -7.0 + shelf (hz, 5000.0, 7.0); }},
        {"tilt", [] (double hz) { return 1.2 * std::log2 (hz / 1000.0); }},
        {"broad bell", [] (double hz) { return bell (hz, 2500.0, 5.0, 0.8); }},
        {"broad dip", [] (double hz) { return bell (hz, 300.0, -6.0, 1.0); }},
    };

    const auto source = noise();
    const auto mix = analysed (source);
    for (const auto& shapeCase : cases)
    {
        SCOPED_TRACE (shapeCase.name);
        const auto reference = analysed (noise (shapeCase.shape));
        const auto design = MatchCurveDesigner::design (mix, reference);
        EXPECT_FALSE (design.clipping.has_value());

        const auto before = distance (reference, mix);
        EXPECT_GT (before.rmsDb, 1.5);
        ASSERT_TRUE (design.distanceBeforeDb.has_value());
        EXPECT_DOUBLE_EQ (*design.distanceBeforeDb, before.rmsDb);

        const auto full = filtered (source, design.curve);
        const auto after = distance (full, reference);
        for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
            EXPECT_NEAR (*after.differencesDb[(size_t) band], 0.0, 0.5) << ThirdOctaveBands::nominalHz (band);
        ASSERT_TRUE (design.residualDistanceDb.has_value());
        EXPECT_NEAR (*design.residualDistanceDb, after.rmsDb, 0.1);

        // At a 50% amount every band moves halfway: a band 6 dB from the mix must end 3 dB from
        // it, within 0.5 dB.
        const auto half = distance (filtered (source, design.curve.scaled (50.0)), mix);
        for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
            EXPECT_NEAR (*half.differencesDb[(size_t) band], *before.differencesDb[(size_t) band] / 2.0, 0.5)
                << ThirdOctaveBands::nominalHz (band);
    }
}

// Gains of 10 and 0.05 are +20 dB and about -26 dB. The curve must stay within 0.05 dB of flat, so
// a change of level alone is not matched.
TEST (MatchCurveDesigner, ALevelDifferenceAloneAsksForNoCurve)
{
    const auto source = noise();
    const auto mix = analysed (source);
    for (const float gain : {10.0f, 0.05f})
    {
        auto louder = source;
        louder.applyGain (gain);
        const auto curve = MatchCurveDesigner::design (mix, analysed (louder)).curve;
        EXPECT_NEAR (largestGain (curve), 0.0, 0.05) << gain;
        EXPECT_NEAR (smallestGain (curve), 0.0, 0.05) << gain;
    }
}

// Half-octave bells of ±20 dB at 1 kHz must be held at limitDb and reported as clipping, while a 9
// dB bell must not be.
TEST (MatchCurveDesigner, TheLimitHoldsTheCurveAtTwelveDecibelsAndSaysWhereAndHowFar)
{
    struct LimitCase
    {
        double peakDb;
        bool clipped;
    };
    const auto source = noise();
    const auto mix = analysed (source);
    for (const auto& limitCase : {LimitCase{20.0, true}, LimitCase{-20.0, true}, LimitCase{9.0, false}})
    {
        SCOPED_TRACE (limitCase.peakDb);
        const auto reference =
            analysed (noise ([&] (double hz) { return bell (hz, 1000.0, limitCase.peakDb, 0.5); }));
        const auto design = MatchCurveDesigner::design (mix, reference);
        const double furthest =
            limitCase.peakDb > 0.0 ? largestGain (design.curve) : smallestGain (design.curve);
        const auto measured = distance (filtered (source, design.curve), reference).rmsDb;
        ASSERT_TRUE (design.residualDistanceDb.has_value());
        EXPECT_NEAR (*design.residualDistanceDb, measured, 0.1);

        ASSERT_EQ (design.clipping.has_value(), limitCase.clipped);
        if (!limitCase.clipped)
        {
            // When unclipped, the curve reaches past 6 dB but stays under the limit, and the
            // filtered mix lands within 0.3 dB rms of the reference.
            EXPECT_GT (std::abs (furthest), 6.0);
            EXPECT_LT (std::abs (furthest), MatchCurveDesigner::limitDb);
            EXPECT_LT (measured, 0.3);
            continue;
        }
        // When clipped, the extreme point sits exactly at the limit. The clipped span brackets 1
        // kHz inside 300 Hz to 3 kHz, the largest excess is between 3 and 8 dB, and more than 0.5
        // dB rms is left unmatched.
        EXPECT_EQ (std::abs (furthest), MatchCurveDesigner::limitDb);
        EXPECT_LT (design.clipping->lowestHz, 1000.0);
        EXPECT_GT (design.clipping->highestHz, 1000.0);
        EXPECT_GT (design.clipping->lowestHz, 300.0);
        EXPECT_LT (design.clipping->highestHz, 3000.0);
        EXPECT_GT (design.clipping->largestExcessDb, 3.0);
        EXPECT_LT (design.clipping->largestExcessDb, 8.0);
        EXPECT_GT (measured, 0.5);
    }
}

// A tilt of 2 dB per octave pulls hard at both ends; it is run at 44.1 and 96 kHz.
TEST (MatchCurveDesigner, TheCurveEasesToNothingBelow25HzAndAbove18kHzWithoutAStep)
{
    const auto steepTilt = [] (double hz) { return 2.0 * std::log2 (hz / 1000.0); };
    for (const double sampleRate : {44100.0, 96000.0})
    {
        SCOPED_TRACE (sampleRate);
        const auto mix =
            analysed (noise (flat, std::numeric_limits<double>::infinity(), sampleRate), sampleRate);
        const auto reference =
            analysed (noise (steepTilt, std::numeric_limits<double>::infinity(), sampleRate), sampleRate);
        const auto curve = MatchCurveDesigner::design (mix, reference).curve;
        const auto& gains = curve.getGainsDb();

        double largestStep = 0.0;
        for (int point = 0; point < MatchCurve::pointCount; ++point)
        {
            const double hz = MatchCurve::pointHz (point);
            const double gain = gains[(size_t) point];
            // At or beyond lowestHz and highestHz the gain must be exactly zero, not just small.
            if (hz <= MatchCurveDesigner::lowestHz || hz >= MatchCurveDesigner::highestHz)
            {
                EXPECT_EQ (gain, 0.0) << hz;
            }
            // Points sit at 1000 × 2^(n/12) Hz, so this window holds only the point at 31.25 Hz,
            // where the tilt asks for -10 dB.
            if (hz > 31.0 && hz < 32.0)
            {
                EXPECT_LT (gain, -8.0);
            }
            // The only point here is 1000 × 2^(46/12), about 14.25 kHz, where the tilt asks for
            // about +7.7 dB.
            if (hz > 14000.0 && hz < 14300.0)
            {
                EXPECT_GT (gain, 6.0);
            }
            if (point > 0)
                largestStep = std::max (largestStep, std::abs (gain - gains[(size_t) point - 1]));
        }
        // No two neighbouring points may differ by 40% or more of the curve's largest magnitude,
        // so the easing has no step.
        EXPECT_LT (largestStep, 0.4 * std::max (largestGain (curve), -smallestGain (curve)));
    }
}

// Both files are flat noise, so the right curve is flat. One file is cut off at an edge, either by
// a low-pass or by a 16 kHz rate whose Nyquist frequency is 8 kHz.
TEST (MatchCurveDesigner, ABandLimitedFileIsNeitherBoostedNorCutBeyondItsEdge)
{
    struct EdgeCase
    {
        std::string name;
        double mixCutoffHz;
        double referenceCutoffHz;
        double referenceRate;
        double edgeHz;
    };
    const double open = std::numeric_limits<double>::infinity();
    const std::vector<EdgeCase> cases{
        {"mix low-passed at 4 kHz", 4000.0, open, rate, 4000.0},
        {"reference low-passed at 8 kHz", open, 8000.0, rate, 8000.0},
        {"reference sampled at 16 kHz", open, open, 16000.0, 8000.0},
    };

    for (const auto& edgeCase : cases)
    {
        SCOPED_TRACE (edgeCase.name);
        const auto mix = analysed (noise (flat, edgeCase.mixCutoffHz));
        const auto reference = analysed (noise (flat, edgeCase.referenceCutoffHz, edgeCase.referenceRate),
                                         edgeCase.referenceRate);
        const auto design = MatchCurveDesigner::design (mix, reference);
        EXPECT_FALSE (design.clipping.has_value());

        const auto& gains = design.curve.getGainsDb();
        for (int point = 0; point < MatchCurve::pointCount; ++point)
        {
            const double hz = MatchCurve::pointHz (point);
            // Within an octave of the edge the smoothing must not read the silence beyond it.
            EXPECT_NEAR (gains[(size_t) point], 0.0, hz > edgeCase.edgeHz / 2.0 ? 0.25 : 0.5) << hz;
            if (hz > edgeCase.edgeHz * 1.03)
            {
                EXPECT_EQ (gains[(size_t) point], 0.0) << hz;
            }
        }
    }
}

// With silence on either side there is nothing to match, and the curve must be flat without
// clipping.
TEST (MatchCurveDesigner, SilenceOnEitherSideGivesAFlatCurve)
{
    const auto sound = analysed (noise());
    const auto silent = analysed (test::silence (2, period));
    for (const auto& [mix, reference] : {std::pair (sound, silent), std::pair (silent, sound)})
    {
        const auto design = MatchCurveDesigner::design (mix, reference);
        EXPECT_TRUE (design.curve.isFlat());
        EXPECT_FALSE (design.clipping.has_value());
    }
}

// One power bin near 1 kHz, at index round (1000 / binHz), is set to NaN or infinity; every gain
// must still be finite.
TEST (MatchCurveDesigner, APowerThatIsNotANumberOrEndlessStillGivesAFiniteCurve)
{
    const auto reference = analysed (noise ([] (double hz) { return bell (hz, 2500.0, 5.0, 0.8); }));
    for (const double power :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        auto mix = analysed (noise());
        mix.averagePower[(size_t) std::lround (1000.0 / mix.binHz)] = power;
        const auto design = MatchCurveDesigner::design (mix, reference);
        const auto& gains = design.curve.getGainsDb();
        EXPECT_TRUE (
            std::all_of (gains.begin(), gains.end(), [] (double gain) { return std::isfinite (gain); }))
            << power;
    }
}

} // namespace tarnwell

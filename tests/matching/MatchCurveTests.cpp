/*
 * Checks MatchCurve's grid of points, which runs twelve to the octave through 1 kHz. It also
 * checks how gains are read between points, interpolating along log frequency and holding the end
 * values beyond the grid, and how a percentage amount scales the dB gains.
 */
#include "matching/MatchCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell
{
namespace
{
    /** A curve rising 1 dB per point from -10 dB at the lowest. */
    MatchCurve ramp()
    {
        MatchCurve::Gains gains{};
        for (size_t i = 0; i < gains.size(); ++i)
            gains[i] = -10.0 + (double) i;
        return MatchCurve (gains);
    }
} // namespace

TEST (MatchCurve, PointsRunTwelveToTheOctaveAcrossTheAudibleRange)
{
    // 19.69 Hz is 1000 × 2^(-68/12) and 20158.7 Hz is 1000 × 2^(52/12).
    EXPECT_NEAR (MatchCurve::pointHz (0), 19.69, 0.01);
    EXPECT_NEAR (MatchCurve::pointHz (MatchCurve::pointCount - 1), 20158.7, 0.1);
    EXPECT_NEAR (MatchCurve::pointHz (-MatchCurve::firstStep), 1000.0, 1e-9);
    EXPECT_NEAR (MatchCurve::pointHz (13) / MatchCurve::pointHz (1), 2.0, 1e-12);
}

TEST (MatchCurve, ReadsBetweenPointsAlongTheLogarithmOfTheFrequencyAndFlatBeyondTheEnds)
{
    const auto curve = ramp();
    // The ramp's point at index -firstStep is 1 kHz, so its gain is -10 - firstStep.
    const auto at1k = -10.0 - (double) MatchCurve::firstStep;
    EXPECT_DOUBLE_EQ (curve.gainDbAt (1000.0), at1k);
    // A quarter-tone above 1 kHz lies halfway to the next point.
    EXPECT_NEAR (curve.gainDbAt (1000.0 * std::exp2 (1.0 / 24.0)), at1k + 0.5, 1e-9);
    // Below the lowest point, even at 0 Hz, the first point's gain holds.
    EXPECT_DOUBLE_EQ (curve.gainDbAt (5.0), -10.0);
    EXPECT_DOUBLE_EQ (curve.gainDbAt (0.0), -10.0);
    EXPECT_DOUBLE_EQ (curve.gainDbAt (48000.0), -10.0 + (double) (MatchCurve::pointCount - 1));
}

TEST (MatchCurve, AnAmountScalesTheGainsInDecibels)
{
    const auto curve = ramp();
    const auto half = curve.scaled (50.0);
    for (const double hz : {30.0, 1000.0, 12345.0})
        EXPECT_NEAR (half.gainDbAt (hz), curve.gainDbAt (hz) / 2.0, 1e-12) << hz;
    EXPECT_TRUE (curve.scaled (0.0).isFlat());
    EXPECT_FALSE (half.isFlat());
    EXPECT_TRUE (MatchCurve().isFlat());
    // A 100% amount gives back an equal curve.
    EXPECT_EQ (curve.scaled (100.0), curve);
}

} // namespace tarnwell

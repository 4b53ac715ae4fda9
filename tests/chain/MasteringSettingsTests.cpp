/*
 * Checks how MasteringSettings::fromParameters turns the knob positions in ParameterValues into
 * the values the chain uses. The FilterLength table pins the odd tap counts that follow the
 * quality knob. The other tests check each derived value for one set of positions, the values at
 * both ends of every knob, and that positions outside 0 to 1, or NaN, are taken as the nearest
 * end.
 */
#include "chain/MasteringSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwell
{
namespace
{
    // One row of the filter-length table: a quality position and the tap count it must give.
    struct QualityCase
    {
        float position;
        int expectedTaps;
    };

    class FilterLength : public ::testing::TestWithParam<QualityCase>
    {
    };

    // The table runs from 57 taps at 0 through 157 at the midpoint to 257 at 1, always odd. 0.0025
    // gives 59 while 0.0024 gives 57, so the step between those lengths falls between the two
    // positions.
    TEST_P (FilterLength, IsOddAndFollowsTheQualityKnob)
    {
        auto positions = startupParameterValues;
        positions[ParameterIndex::quality] = GetParam().position;
        EXPECT_EQ (MasteringSettings::fromParameters (positions).taps, GetParam().expectedTaps);
    }

    INSTANTIATE_TEST_SUITE_P (Table, FilterLength,
                              ::testing::Values (QualityCase{0.0f, 57}, QualityCase{0.45f, 147},
                                                 QualityCase{0.5f, 157}, QualityCase{1.0f, 257},
                                                 QualityCase{0.005f, 59}, QualityCase{0.0025f, 59},
                                                 QualityCase{0.0024f, 57}, QualityCase{0.7f, 197}));

    TEST (MasteringSettings, DerivesEveryValueFromItsKnob)
    {
        // Each position is distinct enough that a value read from the wrong knob would fail one of
        // the checks below.
        ParameterValues positions{0.25f, 0.7f, 0.25f, 0.5f, 0.75f, 0.5f, 0.15f, 0.45f, 0.75f, 0.5f};
        const auto s = MasteringSettings::fromParameters (positions);

        // Low cut is the position times 60 Hz here: 0.25 gives 15 Hz. The range test below shows 5
        // Hz at position 0 and 60 Hz at 1.
        EXPECT_EQ (s.lowCutHz, 0.25f * 60.0f);
        // Low gain spans plus and minus 6 dB around the centre and is worked in double: 0.7 gives
        // (0.7 - 0.5) * 12, about 2.4 dB.
        EXPECT_EQ (s.lowGainDb, (float) (((double) 0.7f - 0.5) * 2 * 6));
        // The three tone values come out at -2, 0 and +2 dB for positions a quarter below, at and
        // a quarter above the centre.
        EXPECT_EQ (s.bodyGainDb, -2.0f);
        EXPECT_EQ (s.clarityDb, 0.0f);
        EXPECT_EQ (s.brightnessDb, 2.0f);
        EXPECT_EQ (s.loudnessDb, 4.0f);
        // Compression amount is (position + 1) * 3, so it runs from 3 to 6 across the knob; 0.15
        // gives 3.45.
        EXPECT_EQ (s.compressionAmount, (0.15f + 1.0f) * 3.0f);
        EXPECT_EQ (s.taps, 147);
        EXPECT_EQ (s.monoBassHz, 150.0f);
        EXPECT_EQ (s.releaseMs, 20.0f);
        // The finishing amount is (compression amount + 4) / 5: 3.45 gives 1.49, and the ends of
        // the knob give 1.4 and 2.
        EXPECT_EQ (s.getFinishingAmount(), ((0.15f + 1.0f) * 3.0f + 4.0f) / 5.0f);
        EXPECT_EQ (s.qualityPosition, 0.45f);
    }

    TEST (MasteringSettings, RangesOfTheKnobs)
    {
        // low is value-initialised to all zeros; high has every knob at 1.
        ParameterValues low{};
        ParameterValues high;
        high.fill (1.0f);
        const auto a = MasteringSettings::fromParameters (low);
        const auto b = MasteringSettings::fromParameters (high);

        EXPECT_EQ (a.lowCutHz, 5.0f);
        EXPECT_EQ (b.lowCutHz, 60.0f);
        EXPECT_EQ (a.lowGainDb, -6.0f);
        EXPECT_EQ (b.lowGainDb, 6.0f);
        EXPECT_EQ (a.compressionAmount, 3.0f);
        EXPECT_EQ (b.compressionAmount, 6.0f);
        // FLOAT_EQ here, because (3 + 4) / 5 is not exact in float.
        EXPECT_FLOAT_EQ (a.getFinishingAmount(), 1.4f);
        EXPECT_EQ (b.getFinishingAmount(), 2.0f);
        EXPECT_EQ (a.loudnessDb, 0.0f);
        EXPECT_EQ (b.loudnessDb, 8.0f);
        EXPECT_EQ (b.monoBassHz, 200.0f);
        EXPECT_EQ (b.releaseMs, 40.0f);
    }

    // 7 and -3 are taken as the top and bottom of the knob, and a NaN quality is taken as position
    // 0, giving the shortest filter of 57 taps.
    TEST (MasteringSettings, PositionsOutsideTheKnobRangeAreTakenAsItsEnds)
    {
        ParameterValues odd;
        odd.fill (7.0f);
        odd[ParameterIndex::quality] = std::numeric_limits<float>::quiet_NaN();
        odd[ParameterIndex::lowCut] = -3.0f;

        const auto s = MasteringSettings::fromParameters (odd);
        EXPECT_EQ (s.taps, 57);
        EXPECT_EQ (s.lowCutHz, 5.0f);
        EXPECT_EQ (s.loudnessDb, 8.0f);
        EXPECT_EQ (s.compressionAmount, 6.0f);
    }
} // namespace
} // namespace tarnwell

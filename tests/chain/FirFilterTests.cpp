/*
 * Tests FirFilter's two constructors: three arguments build a high-pass and four build a
 * band-pass. The checks cover the error code each reports for a bad rate or bad edges, with
 * invalid filters holding no taps, and kernels that are symmetric and match the closed forms of
 * truncated ideal responses. They also cover a band-pass response measured by a direct Fourier
 * sum, the order in which doSample emits taps for an impulse, reset, and a bank of adjacent
 * band-passes whose outputs sum to one high-pass.
 */
#include "chain/FirFilter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace tarnwell
{
namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;

    struct DesignCase
    {
        const char* name;
        double sampleRate;
        double lower; // the cut-off of a high-pass
        double upper; // 0 for a high-pass
        int expectedCode;
    };

    // Picks the high-pass constructor when upper is 0, otherwise the band-pass one, with 57 taps
    // unless told otherwise.
    FirFilter makeFilter (const DesignCase& c, int taps = 57)
    {
        return c.upper == 0.0 ? FirFilter (taps, c.sampleRate, c.lower)
                              : FirFilter (taps, c.sampleRate, c.lower, c.upper);
    }

    class FirFilterValidation : public ::testing::TestWithParam<DesignCase>
    {
    };

    // High-pass codes are -1 for a bad rate and -2 for a cutoff at or below 0 or at or above half
    // the rate. Band-pass codes are -10 for the rate, -11 for edges that do not increase, -12 for
    // the lower edge and -13 for the upper edge. The rate is checked first, so a rate of -1 with
    // equal edges gives -10.
    TEST_P (FirFilterValidation, ReportsTheFirstFailingCheckAndHasNoTapsWhenInvalid)
    {
        const auto& c = GetParam();
        const auto filter = makeFilter (c);

        EXPECT_EQ (filter.getErrorCode(), c.expectedCode);
        EXPECT_EQ (filter.isValid(), c.expectedCode == 0);
        EXPECT_EQ (filter.getCoefficients().size(), c.expectedCode == 0 ? 57u : 0u);
    }

    // A NaN rate must be rejected as well as zero or negative rates.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();

    INSTANTIATE_TEST_SUITE_P (
        Codes, FirFilterValidation,
        ::testing::Values (DesignCase{"HighPassValid", 44100, 20, 0, 0},
                           DesignCase{"HighPassZeroRate", 0, 20, 0, -1},
                           DesignCase{"HighPassRateNotANumber", notANumber, 20, 0, -1},
                           DesignCase{"HighPassZeroCutoff", 44100, 0.0, 0, -2},
                           DesignCase{"HighPassNegativeCutoff", 44100, -5, 0, -2},
                           DesignCase{"HighPassCutoffAtHalfRate", 16000, 8000, 0, -2},
                           DesignCase{"BandPassValid", 44100, 360, 1000, 0},
                           DesignCase{"BandPassZeroRate", 0, 360, 1000, -10},
                           DesignCase{"BandPassRateCheckedBeforeEdges", -1, 1000, 1000, -10},
                           DesignCase{"BandPassEqualEdges", 44100, 1000, 1000, -11},
                           DesignCase{"BandPassEdgesReversed", 44100, 1000, 360, -11},
                           DesignCase{"BandPassLowerEdgeZero", 44100, 0.0, 100, -12},
                           DesignCase{"BandPassLowerEdgeAtHalfRate", 1000, 500, 700, -12},
                           DesignCase{"BandPassUpperEdgeAtHalfRate", 16000, 6500, 8000, -13},
                           DesignCase{"BandPassUpperEdgeAboveHalfRate", 11025, 5000, 6500, -13}),
        [] (const auto& info) { return std::string (info.param.name); });

    // At the centre tap the band-pass closed form tends to 2 * (upper - lower) / rate. For 360 and
    // 1000 at 44100 that is 1280 / 44100, about 0.02902494, at index 28 of 57.
    TEST (FirFilter, BandPassCentreTapIsTheBandWidthOverHalfTheRate)
    {
        const FirFilter band4 (57, 44100.0, 360.0, 1000.0);
        EXPECT_NEAR (band4.getCoefficients()[28], (2.0 * 1000.0 - 2.0 * 360.0) / 44100.0, 1e-15);
        EXPECT_NEAR (band4.getCoefficients()[28], 0.02902494, 1e-8);
    }

    TEST (FirFilter, KernelsAreSymmetricAndFollowTheIdealResponses)
    {
        const int taps = 147;
        const FirFilter bandPass (taps, 48000.0, 1000.0, 1800.0);
        const FirFilter highPass (taps, 48000.0, 8000.0);
        const auto& bp = bandPass.getCoefficients();
        const auto& hp = highPass.getCoefficients();

        for (int n = 0; n < taps; ++n)
        {
            EXPECT_EQ (bp[(size_t) n], bp[(size_t) (taps - 1 - n)]) << n;
            EXPECT_EQ (hp[(size_t) n], hp[(size_t) (taps - 1 - n)]) << n;
        }

        // Three taps from the closed forms of the truncated ideal responses.
        const double lambdaBp = 2.0 * pi * 1000.0 / 48000.0, phiBp = 2.0 * pi * 1800.0 / 48000.0;
        const double lambdaHp = 2.0 * pi * 8000.0 / 48000.0;
        for (const int m : {1, -5, 40})
        {
            const auto n = (size_t) (m + (taps - 1) / 2);
            EXPECT_NEAR (bp[n], (std::sin (m * phiBp) - std::sin (m * lambdaBp)) / (m * pi), 1e-15) << m;
            EXPECT_NEAR (hp[n], -std::sin (m * lambdaHp) / (m * pi), 1e-15) << m;
        }
        // The high-pass centre is 1 - lambda / pi, a unit impulse minus the low-pass. For 8000 at
        // 48000 that is 2/3.
        EXPECT_NEAR (hp[(size_t) (taps - 1) / 2], 1.0 - lambdaHp / pi, 1e-15);
    }

    // Sums the taps against a complex exponential at the given frequency and returns only the
    // magnitude, so the kernel's delay does not matter.
    double gainAt (const std::vector<double>& taps, double frequency, double sampleRate)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < taps.size(); ++n)
            sum += taps[n] * std::polar (1.0, -2.0 * pi * frequency / sampleRate * (double) n);
        return std::abs (sum);
    }

    // 640 lies inside the 360 to 1000 band, while 5000 and DC lie well outside it. 257 taps give
    // steep enough skirts for these limits.
    TEST (FirFilter, BandPassPassesItsBandAndStopsFarFromIt)
    {
        const FirFilter band4 (257, 44100.0, 360.0, 1000.0);
        EXPECT_NEAR (gainAt (band4.getCoefficients(), 640.0, 44100.0), 1.0, 0.05);
        EXPECT_LT (gainAt (band4.getCoefficients(), 5000.0, 44100.0), 0.02);
        EXPECT_LT (gainAt (band4.getCoefficients(), 0.0, 44100.0), 0.1);
    }

    // For a unit impulse the outputs come out as tap 0, then taps 56 down to 1. They then stay
    // zero once the impulse has left the history.
    TEST (FirFilter, ImpulseComesOutAsTapZeroThenTheTapsFromTheLastDown)
    {
        const int taps = 57;
        FirFilter filter (taps, 44100.0, 1000.0, 1800.0);
        const auto coefficients = filter.getCoefficients();

        EXPECT_EQ (filter.doSample (1.0), coefficients[0]);
        for (int i = taps - 1; i >= 1; --i)
            EXPECT_EQ (filter.doSample (0.0), coefficients[(size_t) i]) << i;
        for (int i = 0; i < 2 * taps; ++i)
            EXPECT_EQ (filter.doSample (0.0), 0.0);
    }

    // After reset an impulse gives tap 0 and then tap 56, the same as a new filter, so none of the
    // earlier inputs remain.
    TEST (FirFilter, ResetForgetsTheHistory)
    {
        FirFilter filter (57, 44100.0, 100.0);
        filter.doSample (1.0);
        filter.doSample (-0.5);
        filter.reset();
        EXPECT_EQ (filter.doSample (1.0), filter.getCoefficients()[0]);
        EXPECT_EQ (filter.doSample (0.0), filter.getCoefficients()[56]);
    }

    // The band-pass kernels telescope: each adds sin(m * upper) - sin(m * lower), and the top
    // high-pass cancels the highest edge, leaving the high-pass at 15. The centre taps sum to 1 -
    // 2 * 15 / rate in the same way, so for any input the outputs agree to rounding.
    TEST (FirFilter, BandsWithSharedEdgesAddUpToTheHighPassAtTheLowestEdge)
    {
        const int taps = 147;
        const double rate = 44100.0;
        const std::vector<double> edges{15, 100, 180, 360, 1000, 1800, 2500, 4000, 5000, 6500, 8000};

        std::vector<FirFilter> bank;
        for (size_t b = 0; b + 1 < edges.size(); ++b)
            bank.emplace_back (taps, rate, edges[b], edges[b + 1]);
        bank.emplace_back (taps, rate, edges.back());
        FirFilter whole (taps, rate, edges.front());

        juce::Random random (7);
        for (int i = 0; i < 600; ++i)
        {
            const double x = random.nextDouble() * 2.0 - 1.0;
            double sum = 0.0;
            for (auto& filter : bank)
                sum += filter.doSample (x);
            EXPECT_NEAR (sum, whole.doSample (x), 1e-12) << i;
        }
    }
} // namespace
} // namespace tarnwell

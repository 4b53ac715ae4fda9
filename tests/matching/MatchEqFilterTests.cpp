// The matching EQ's filter against the curve it was made from: its response in
// every third-octave band at every rate, a click's path through it, the
// track's ends, the channel helper thread and a flat curve.

#include "matching/MatchEqFilter.h"

#include "analysis/FftwPlanner.h"
#include "analysis/ThirdOctaveBands.h"
#include "matching/ShapedNoise.h"
#include "passes/ChannelPasses.h"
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
    constexpr double pi = 3.14159265358979323846;

    /** 0 at or below 25 Hz and at or above 18 kHz, 1 from 31.5 Hz to 14.3 kHz,
        raised cosines between: the shape a designed curve takes at its ends. */
    double endsEase (double hz)
    {
        // Eases over a third of an octave: 0.5 - 0.5 cos (3π × octaves) is 0 at the edge, 0.5 at a
        // sixth of an octave, and 1 at a third, where cos (π) is -1. So 25 Hz × 2^(1/3) is 31.5 Hz
        // and 18 kHz / 2^(1/3) is about 14.3 kHz.
        const auto ease = [] (double octaves) {
            return octaves <= 0.0         ? 0.0
                   : octaves >= 1.0 / 3.0 ? 1.0
                                          : 0.5 - 0.5 * std::cos (3.0 * pi * octaves);
        };
        return ease (std::log2 (hz / 25.0)) * ease (std::log2 (18000.0 / hz));
    }

    // Samples gainDb at every point of the grid and applies the end easing to each.
    MatchCurve curveOf (const std::function<double (double)>& gainDb)
    {
        MatchCurve::Gains gains{};
        for (int point = 0; point < MatchCurve::pointCount; ++point)
        {
            const double hz = MatchCurve::pointHz (point);
            gains[(size_t) point] = endsEase (hz) * gainDb (hz);
        }
        return MatchCurve (gains);
    }

    // Is 1 far below cornerHz, 0.5 at it, and tends to 0 above; the cases use it and its
    // complement as ±12 dB shelves.
    double logistic (double hz, double cornerHz)
    {
        return 1.0 / (1.0 + std::pow (hz / cornerHz, 2.0));
    }

    struct CurveCase
    {
        std::string name;
        std::function<double (double)> gainDb;
    };

    // The bell is kept last, because bell() builds its curve from the back of this list.
    const std::vector<CurveCase> curveCases{
        {"tilt", [] (double hz) { return 1.5 * std::log2 (hz / 1000.0); }},
        {"bass boost at the limit", [] (double hz) { return 12.0 * logistic (hz, 200.0); }},
        {"bass cut at the limit", [] (double hz) { return -12.0 * logistic (hz, 120.0); }},
        {"treble cut at the limit", [] (double hz) { return -12.0 * (1.0 - logistic (hz, 6000.0)); }},
        {"broad bell",
         [] (double hz) { return 6.0 * std::exp (-0.5 * std::pow (std::log2 (hz / 3000.0), 2.0)); }},
    };

    /** The filter's power gain and the curve's, each averaged over the bins of
        every band below the Nyquist frequency (white noise through them), in dB. */
    struct BandResponse
    {
        ThirdOctaveBands::Curve filterDb{};
        ThirdOctaveBands::Curve curveDb{};
    };

    BandResponse responseInBands (const MatchEqFilter& filter, const MatchCurve& curve, double sampleRate)
    {
        // The transform length is the next power of two above the tap count, times 8. With 2h + 1
        // taps that is 4h × 8 = 32h, giving bins rate / length Hz apart.
        const auto& taps = filter.getTaps();
        int length = 1;
        while (length < (int) taps.size())
            length *= 2;
        length *= 8;

        std::vector<double> padded ((size_t) length, 0.0);
        std::copy (taps.begin(), taps.end(), padded.begin());
        // A real transform of length n has n / 2 + 1 complex bins, running from 0 Hz to Nyquist.
        auto* bins = fftw_alloc_complex ((size_t) (length / 2 + 1));
        const auto plan = FftwPlanner::realToComplex (length, padded.data(), bins);
        fftw_execute (plan);

        BandResponse response;
        for (int band = 0; band < ThirdOctaveBands::count; ++band)
        {
            if (!ThirdOctaveBands::fitsBelowNyquist (band, sampleRate))
                continue;
            double filterSum = 0.0;
            double curveSum = 0.0;
            // Only the bins whose frequency falls inside the band's edges count; bin k lies at k ×
            // rate / length Hz.
            const auto first = (int) std::ceil (ThirdOctaveBands::lowerEdgeHz (band) * length / sampleRate);
            const auto last = (int) std::floor (ThirdOctaveBands::upperEdgeHz (band) * length / sampleRate);
            for (int bin = first; bin <= last; ++bin)
            {
                // The squared magnitude of the taps' transform is the filter's power gain; the
                // offset of the centre tap changes only the phase.
                filterSum += bins[bin][0] * bins[bin][0] + bins[bin][1] * bins[bin][1];
                // The curve is averaged as linear power too, so both sides of the comparison are
                // means of power, not of dB.
                curveSum += std::pow (10.0, curve.gainDbAt (bin * sampleRate / length) / 10.0);
            }
            response.filterDb[(size_t) band] = 10.0 * std::log10 (filterSum / (last - first + 1));
            response.curveDb[(size_t) band] = 10.0 * std::log10 (curveSum / (last - first + 1));
        }
        FftwPlanner::destroy (plan);
        fftw_free (bins);
        return response;
    }

    // Built once on first use and shared by the tests below.
    const MatchCurve& bell()
    {
        static const auto curve = curveOf (curveCases.back().gainDb);
        return curve;
    }

    juce::AudioBuffer<float> click (int samples, int at)
    {
        auto buffer = test::silence (1, samples);
        buffer.setSample (0, at, 1.0f);
        return buffer;
    }
} // namespace

// The band count must equal ThirdOctaveBands::count, so every band has to fit below Nyquist even
// at 44.1 kHz.
TEST (MatchEqFilter, FollowsTheCurveWithinHalfADecibelInEveryBandFrom31HzUpAtEveryRate)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const auto& curveCase : curveCases)
        {
            SCOPED_TRACE (curveCase.name + " at " + std::to_string ((int) rate) + " Hz");
            const auto curve = curveOf (curveCase.gainDb);
            const MatchEqFilter filter (curve, rate);
            // The taps are a centre tap with halfLengthFor (rate) taps on each side.
            ASSERT_EQ ((int) filter.getTaps().size(), 2 * MatchEqFilter::halfLengthFor (rate) + 1);

            const auto response = responseInBands (filter, curve, rate);
            int bands = 0;
            for (int band = 0; band < ThirdOctaveBands::count; ++band)
                if (response.filterDb[(size_t) band].has_value())
                {
                    EXPECT_NEAR (*response.filterDb[(size_t) band], *response.curveDb[(size_t) band], 0.5)
                        << ThirdOctaveBands::nominalHz (band) << " Hz";
                    ++bands;
                }
            EXPECT_EQ (bands, ThirdOctaveBands::count);
        }
}

TEST (MatchEqFilter, TheFilterCoversAboutAThirdOfASecondEitherSideAtEveryRate)
{
    for (const double rate : {8000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
    {
        const int half = MatchEqFilter::halfLengthFor (rate);
        EXPECT_GE (half, MatchEqFilter::shortestHalfSeconds * rate) << rate;
        EXPECT_LT (half, 2.0 * MatchEqFilter::shortestHalfSeconds * rate) << rate;
        // half must cover at least shortestHalfSeconds of audio and less than twice that. half &
        // (half - 1) is zero only for a power of two, or for zero, which the first check rules
        // out.
        EXPECT_EQ (half & (half - 1), 0) << rate;
    }
}

TEST (MatchEqFilter, AClickRingsSymmetricallyAboutItsOwnSampleWhereItsPeakStays)
{
    const double rate = 44100.0;
    const int half = MatchEqFilter::halfLengthFor (rate);
    // The click sits well inside a buffer of 6h + 100 samples, so the whole ring of h samples on
    // each side fits.
    const int at = 3 * half + 17;
    auto audio = click (6 * half + 100, at);
    const MatchEqFilter filter (bell(), rate);
    ASSERT_TRUE (filter.apply (audio));

    const float* out = audio.getReadPointer (0);
    const auto peak = std::max_element (out, out + audio.getNumSamples(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    // The peak falls on the click's own sample, which shows the filter adds no delay.
    EXPECT_EQ (peak - out, at);

    // The same ringing before the click as after it, and none beyond the filter.
    double before = 0.0;
    for (int k = 1; k <= half; ++k)
    {
        EXPECT_NEAR (out[at - k], out[at + k], 1e-6) << k;
        before += (double) out[at - k] * out[at - k];
    }
    EXPECT_GT (before, 1e-6);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::abs (i - at) > half)
        {
            ASSERT_NEAR (out[i], 0.0f, 1e-6f) << i;
        }
    }

    // What rings is the filter's response itself, its centre on the click.
    for (int k = -half; k <= half; k += 97)
        EXPECT_NEAR (out[at + k], filter.getTaps()[(size_t) (k + half)], 1e-6) << k;
}

// At the first and last sample, the output must be exactly the taps, shifted to the click and cut
// off at the buffer's ends, with the length kept. A length of h / 2 samples is shorter than one
// side of the filter.
TEST (MatchEqFilter, ClicksAtTheTracksEndsKeepTheirPlaceAndTheLength)
{
    const double rate = 48000.0;
    const int half = MatchEqFilter::halfLengthFor (rate);
    const MatchEqFilter filter (bell(), rate);
    const auto& taps = filter.getTaps();

    // Shorter than one block, and longer than several.
    for (const int samples : {half / 2, 20 * half + 3})
        for (const int at : {0, samples - 1})
        {
            SCOPED_TRACE (std::to_string (samples) + " samples, click at " + std::to_string (at));
            auto audio = click (samples, at);
            ASSERT_TRUE (filter.apply (audio));
            ASSERT_EQ (audio.getNumSamples(), samples);
            for (int i = 0; i < samples; ++i)
            {
                // Output sample i is tap i - at + h. Taps that fall outside the buffer are
                // dropped, and samples beyond the taps stay zero.
                const int tap = i - at + half;
                const double expected = tap >= 0 && tap < (int) taps.size() ? taps[(size_t) tap] : 0.0;
                ASSERT_NEAR (audio.getSample (0, i), expected, 1e-6) << i;
            }
        }
}

// Three channels are filtered with whatever threads apply uses, then again with the
// CallingThreadOnly guard in scope. The results must match bit for bit and differ from the input.
TEST (MatchEqFilter, OneThreadOrTwoGiveTheSameBits)
{
    const double rate = 44100.0;
    const auto source = test::shapedNoise (3, 1 << 17, rate, 7);
    const MatchEqFilter filter (bell(), rate);

    auto onTwo = source;
    ASSERT_TRUE (filter.apply (onTwo));
    auto onOne = source;
    {
        const ChannelPasses::CallingThreadOnly oneThread;
        ASSERT_TRUE (filter.apply (onOne));
    }
    EXPECT_TRUE (test::sameBits (onOne, onTwo));
    EXPECT_FALSE (test::sameBits (onOne, source));

    // A channel alone comes out as it does beside the others.
    juce::AudioBuffer<float> alone (1, source.getNumSamples());
    alone.copyFrom (0, 0, source, 1, 0, source.getNumSamples());
    ASSERT_TRUE (filter.apply (alone));
    EXPECT_EQ (std::memcmp (alone.getReadPointer (0), onTwo.getReadPointer (1),
                            sizeof (float) * (size_t) source.getNumSamples()),
               0);
}

// A default curve and a 0% amount both bypass: there are no taps, apply succeeds, and every bit is
// unchanged, the NaN at sample 100 included. A 1% amount is already not bypassed.
TEST (MatchEqFilter, AFlatCurveOrNoAmountLeavesEverySampleAsItWas)
{
    const double rate = 44100.0;
    auto audio = test::randomSignal (2, 4096, 3);
    audio.setSample (1, 100, std::numeric_limits<float>::quiet_NaN());
    const auto before = audio;

    for (const auto& curve : {MatchCurve(), bell().scaled (0.0)})
    {
        const MatchEqFilter filter (curve, rate);
        EXPECT_TRUE (filter.isBypassed());
        EXPECT_TRUE (filter.getTaps().empty());
        EXPECT_TRUE (filter.apply (audio));
        EXPECT_TRUE (test::sameBits (audio, before));
    }

    const MatchEqFilter quiet (bell().scaled (1.0), rate);
    EXPECT_FALSE (quiet.isBypassed());
}

TEST (MatchEqFilter, StopsWhenCancelled)
{
    auto audio = test::randomSignal (2, 4096, 3);
    // The flag is set before apply starts, so apply must report failure.
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE (MatchEqFilter (bell(), 44100.0).apply (audio, &cancel));
}

} // namespace tarnwell

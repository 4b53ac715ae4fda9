#include "outputstage/TruePeakDetector.h"

#include "passes/TrackMemory.h"
#include "passes/WidestVectors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwell
{

namespace
{
    constexpr int blockLength = 4096;
    constexpr double pi = 3.14159265358979323846;
    constexpr double wideCutoff = 0.5;
    constexpr int wideSpan = 32;
    constexpr double narrowCutoff = 0.478;
    constexpr double narrowBeta = 5.5;
    constexpr double meterCutoff = 0.5;
    constexpr int fourTimesMeterSpan = 6; // a 49-tap filter at four times the rate
    constexpr int twiceMeterSpan = 12;    // the same at twice the rate, as libebur128 uses from 96 kHz up
    constexpr double wideBeta = 5.0;      // about 54 dB: images stay 0.2 % below the signal

    double besselI0 (double x)
    {
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    double kaiser (double position, double halfWidth, double beta)
    {
        const double r = position / halfWidth;
        if (std::abs (r) >= 1.0)
            return 0.0;
        return besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
    }

    double sinc (double x)
    {
        if (x == 0.0)
            return 1.0;
        const double px = pi * x;
        return std::sin (px) / px;
    }

    /** crest[n] := the crest of the sinusoid through before[n], middle[n] and
        after[n] (equally spaced magnitudes) where middle[n] is the largest of
        them and they bend down, else middle[n]. A sinusoid of any frequency
        fits three points exactly, so a crest between reconstruction points
        of a tone close to half the rate is found as well as a slow one's,
        which a parabola underestimates by up to 0.07 dB; for slow material
        the two agree. The crest is middle sqrt (1 + slope^2 / (curvature
        (2 middle + before + after))). Without branches, so that it runs many
        points at once. */
    TARNWELL_WIDEST_VECTORS void refinedCrests (const float* before, const float* middle, const float* after,
                                                int count, float* crest)
    {
        for (int n = 0; n < count; ++n)
        {
            const float m = middle[n];
            const float b = before[n];
            const float a = after[n];
            const float curvature = 2.0f * m - b - a;
            const float slope = a - b;
            const bool top = m >= b && m >= a && curvature > 0.0f;
            const float bend = top ? curvature * (2.0f * m + b + a) : 1.0f;
            const float refined = m * std::sqrt (1.0f + slope * slope / bend);
            crest[n] = top ? refined : m;
        }
    }

    /** points[n] := |values[n]|. */
    TARNWELL_WIDEST_VECTORS void magnitudes (const float* values, int count, float* points)
    {
        for (int n = 0; n < count; ++n)
            points[n] = std::abs (values[n]);
    }

    /** Four taps, held in registers over a sweep of the block. */
    struct FourTaps
    {
        float t0, t1, t2, t3;
    };

    FourTaps fourTaps (const float* taps)
    {
        return {taps[0], taps[1], taps[2], taps[3]};
    }

    /** sum + t0 x0 + t1 x1 + t2 x2 + t3 x3, added in that order. */
    [[gnu::always_inline]] inline float addFour (float sum, const FourTaps& t, float x0, float x1, float x2,
                                                 float x3)
    {
        sum += t.t0 * x0;
        sum += t.t1 * x1;
        sum += t.t2 * x2;
        sum += t.t3 * x3;
        return sum;
    }

    /** The phase on the samples of a reconstruction that is not the sample
        itself, from its taps folded about the sample (see Folded::onSample):
        the centre tap, then the tap of each pair of samples k either side,
        then the last tap, on its own. Built for the widest vectors the
        machine has; without fused multiply-adds, as everywhere here, so that
        every machine gets the same bits. */
    TARNWELL_WIDEST_VECTORS void accumulateOnSample (const float* taps, int span, const float* x,
                                                     int intervals, float* sums)
    {
        float* __restrict out = sums;
        const float* __restrict centre = x + (span - 1);
        const float centreTap = taps[0];
        const float lastTap = taps[span];
        for (int n = 0; n < intervals; ++n)
            out[n] = centreTap * centre[n];

        int k = 1;
        for (; k + 4 <= span; k += 4)
        {
            const auto t = fourTaps (taps + k);
            const float* __restrict before = centre - (k + 3); // before[3 - i] is k + i before the centre
            const float* __restrict after = centre + k;        // after[i] is k + i after it
            for (int n = 0; n < intervals; ++n)
                out[n] = addFour (out[n], t, before[n + 3] + after[n], before[n + 2] + after[n + 1],
                                  before[n + 1] + after[n + 2], before[n] + after[n + 3]);
        }
        for (; k < span; ++k)
        {
            const float tap = taps[k];
            const float* __restrict before = centre - k;
            const float* __restrict after = centre + k;
            for (int n = 0; n < intervals; ++n)
                out[n] += tap * (before[n] + after[n]);
        }

        const float* __restrict last = centre + span;
        for (int n = 0; n < intervals; ++n)
            out[n] += lastTap * last[n];
    }

    /** The three phases between the samples from folded taps (see Folded):
        before := A + B, middle := C, after := A - B, where A, B and C sum
        the folded taps times the sums and the differences of the inputs
        mirrored about the interval, four tap pairs per sweep over the block.
        Built for the widest vectors the machine has; without fused
        multiply-adds every machine gets the same bits. */
    TARNWELL_WIDEST_VECTORS void accumulateFolded (const float* symmetric, const float* antisymmetric,
                                                   const float* middleTaps, int span, const float* x,
                                                   int intervals, float* before, float* middle, float* after)
    {
        float* __restrict a = before;
        float* __restrict b = after;
        float* __restrict c = middle;
        std::fill (a, a + intervals, 0.0f);
        std::fill (b, b + intervals, 0.0f);
        std::fill (c, c + intervals, 0.0f);

        int j = 0;
        for (; j + 4 <= span; j += 4)
        {
            const auto st = fourTaps (symmetric + j);
            const auto dt = fourTaps (antisymmetric + j);
            const auto mt = fourTaps (middleTaps + j);
            const float* __restrict near = x + j;
            const float* __restrict far = x + (2 * span - 4 - j); // far[3 - k] mirrors near[k]
            for (int n = 0; n < intervals; ++n)
            {
                const float u0 = near[n], u1 = near[n + 1], u2 = near[n + 2], u3 = near[n + 3];
                const float v0 = far[n + 3], v1 = far[n + 2], v2 = far[n + 1], v3 = far[n];
                const float sum0 = u0 + v0, sum1 = u1 + v1, sum2 = u2 + v2, sum3 = u3 + v3;
                a[n] = addFour (a[n], st, sum0, sum1, sum2, sum3);
                b[n] = addFour (b[n], dt, u0 - v0, u1 - v1, u2 - v2, u3 - v3);
                c[n] = addFour (c[n], mt, sum0, sum1, sum2, sum3);
            }
        }
        for (; j < span; ++j)
        {
            const float st = symmetric[j];
            const float dt = antisymmetric[j];
            const float mt = middleTaps[j];
            const float* __restrict near = x + j;
            const float* __restrict far = x + (2 * span - 1 - j);
            for (int n = 0; n < intervals; ++n)
            {
                const float sum = near[n] + far[n];
                a[n] += st * sum;
                b[n] += dt * (near[n] - far[n]);
                c[n] += mt * sum;
            }
        }

        for (int n = 0; n < intervals; ++n)
        {
            const float sa = a[n];
            const float sb = b[n];
            a[n] = sa + sb;
            b[n] = sa - sb;
        }
    }
} // namespace

TruePeakDetector::Reconstruction TruePeakDetector::design (double cutoff, int span, Window window,
                                                           double beta)
{
    Reconstruction reconstruction{span, {}, {}, cutoff == wideCutoff};
    for (int p = 0; p < oversampling; ++p)
    {
        const double fraction = (double) p / oversampling;
        auto& taps = reconstruction.phases[(size_t) p];
        taps.resize ((size_t) (2 * span));
        double sum = 0.0;
        for (int j = 0; j < 2 * span; ++j)
        {
            // Tap j reads sample i + j - span + 1.
            const double distance = fraction - (double) (j - span + 1);
            const double weight = window == Window::kaiser ? kaiser (distance, span, beta)
                                                           : 0.5 + 0.5 * std::cos (pi * distance / span);
            const double tap = sinc (2.0 * cutoff * distance) * weight;
            taps[(size_t) j] = (float) tap;
            sum += tap;
        }
        for (auto& tap : taps)
            tap = (float) (tap / sum); // unity gain at DC
    }

    // The phase a quarter after the sample mirrors the one three quarters
    // after it, and the half-way phase mirrors itself, about the interval:
    // tap j of the one weighs the sample that tap 2 span - 1 - j of the other
    // does. So the three share the sums and the differences of the mirrored
    // inputs, with a third fewer operations.
    auto& folded = reconstruction.folded;
    const auto& quarter = reconstruction.phases[1];
    const auto& half = reconstruction.phases[2];
    for (int j = 0; j < span; ++j)
    {
        const auto mirror = (size_t) (2 * span - 1 - j);
        folded.symmetric.push_back (0.5f * (quarter[(size_t) j] + quarter[mirror]));
        folded.antisymmetric.push_back (0.5f * (quarter[(size_t) j] - quarter[mirror]));
        folded.middle.push_back (0.5f * (half[(size_t) j] + half[mirror]));
    }

    // The phase on the samples mirrors itself about the sample, tap span - 1.
    const auto& onSample = reconstruction.phases[0];
    const auto centre = (size_t) (span - 1);
    folded.onSample.push_back (onSample[centre]);
    for (size_t k = 1; k < (size_t) span; ++k)
        folded.onSample.push_back (0.5f * (onSample[centre - k] + onSample[centre + k]));
    folded.onSample.push_back (onSample[(size_t) (2 * span - 1)]);
    return reconstruction;
}

TruePeakDetector::TruePeakDetector()
    : reconstructions{design (wideCutoff, wideSpan, Window::kaiser, wideBeta),
                      design (narrowCutoff, halfSpan, Window::kaiser, narrowBeta),
                      design (meterCutoff, fourTimesMeterSpan, Window::hann, 0.0),
                      design (meterCutoff, twiceMeterSpan, Window::hann, 0.0)}
{
    for (const auto& reconstruction : reconstructions)
        for (const auto& taps : reconstruction.phases)
        {
            double sum = 0.0;
            for (const float tap : taps)
                sum += std::abs ((double) tap);
            tapSum = std::max (tapSum, sum);
        }
}

void TruePeakDetector::measure (int channels, int length, int start, int end, const SignalReader& read,
                                float* peaks) const
{
    // Each block reconstructs one interval more on each side than it reports, so
    // that every reported point has both neighbours for the crest's fit. The
    // points are kept phase by phase: points[p][n] is the point p / 4 after the
    // start of interval first + n.
    if (end <= start)
        return;

    // Sized for the longest block this call reconstructs: the check asks for
    // short stretches many times.
    const size_t longest = (size_t) (std::min (blockLength, end - start) + 2);
    std::vector<float> padded (longest + 2 * halfSpan);
    std::array<std::vector<float>, oversampling> points;
    std::array<std::vector<float>, oversampling> crests;
    for (auto& phase : points)
        phase.resize (longest);
    for (auto& phase : crests)
        phase.resize (longest);
    std::array<std::vector<float>, oversampling> sums;
    for (auto& phase : sums)
        phase.resize (longest);
    std::vector<float> ownBest (longest);
    std::vector<float> firstBest (longest);

    for (int blockStart = start; blockStart < end; blockStart += blockLength)
    {
        const int blockEnd = std::min (end, blockStart + blockLength);
        const int first = blockStart - 1; // first interval reconstructed
        const int intervals = blockEnd - blockStart + 2;
        const int readFrom = first - halfSpan + 1;
        const int readCount = intervals + 2 * halfSpan - 1;

        for (int ch = 0; ch < channels; ++ch)
        {
            std::fill (padded.begin(), padded.end(), 0.0f);
            const int validFrom = std::max (0, readFrom);
            const int validTo = std::min (length, readFrom + readCount);
            if (validTo > validFrom)
                read (ch, validFrom, validTo - validFrom, padded.data() + (validFrom - readFrom));
            TrackMemory::boundResident();

            // padded[k] is sample readFrom + k; interval n (first + n) starts at
            // padded[n + halfSpan - 1]. The reported intervals are n = 1 ..
            // intervals - 2.
            const int reported = intervals - 2;
            std::fill_n (ownBest.begin(), reported, 0.0f);
            std::fill_n (firstBest.begin(), reported + 1, 0.0f);

            // Each reconstruction's crests are refined from its own points: a
            // parabola or sinusoid through points of different reconstructions
            // would bend less than either and miss the crest of both.
            for (const auto& reconstruction : reconstructions)
            {
                const float* x = padded.data() + (halfSpan - reconstruction.span);
                if (reconstruction.firstPhaseIsSample)
                    magnitudes (padded.data() + (halfSpan - 1), intervals, points[0].data());
                else
                {
                    accumulateOnSample (reconstruction.folded.onSample.data(), reconstruction.span, x,
                                        intervals, sums[0].data());
                    magnitudes (sums[0].data(), intervals, points[0].data());
                }
                const auto& folded = reconstruction.folded;
                accumulateFolded (folded.symmetric.data(), folded.antisymmetric.data(), folded.middle.data(),
                                  reconstruction.span, x, intervals, sums[1].data(), sums[2].data(),
                                  sums[3].data());
                for (int p = 1; p < oversampling; ++p)
                    magnitudes (sums[(size_t) p].data(), intervals, points[(size_t) p].data());

                // A point's neighbours in time are the phases next to it, across
                // an interval's edge for the first and the last phase.
                static_assert (oversampling == 4);
                const auto point = [&points] (int p, int n) { return points[(size_t) p].data() + n; };
                refinedCrests (point (3, 0), point (0, 1), point (1, 1), reported, crests[0].data());
                refinedCrests (point (0, 1), point (1, 1), point (2, 1), reported, crests[1].data());
                refinedCrests (point (1, 1), point (2, 1), point (3, 1), reported, crests[2].data());
                refinedCrests (point (2, 1), point (3, 1), point (0, 2), reported, crests[3].data());
                for (int r = 0; r < reported; ++r)
                {
                    const float own = std::max (std::max (crests[0][(size_t) r], crests[1][(size_t) r]),
                                                std::max (crests[2][(size_t) r], crests[3][(size_t) r]));
                    ownBest[(size_t) r] = std::max (ownBest[(size_t) r], own);
                    firstBest[(size_t) r] = std::max (firstBest[(size_t) r], crests[0][(size_t) r]);
                }
            }

            // A crest refined from an interval's first point may lie just before
            // it, so it counts for the interval before too.
            float* out = peaks + (first + 1 - start);
            for (int r = 0; r < reported; ++r)
                out[r] = std::max (out[r], std::max (ownBest[(size_t) r], firstBest[(size_t) r + 1]));
            if (first + 1 > start)
                out[-1] = std::max (out[-1], firstBest[0]);
        }
    }
}

} // namespace tarnwell

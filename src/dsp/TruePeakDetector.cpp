#include "dsp/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Built for each vector width, the loader picking one at start-up. The
// sanitizers' runtimes are not up yet when the loader runs the pickers they
// instrument, so sanitized builds keep the default build alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNWELL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TARNWELL_SANITIZED)
#define TARNWELL_WIDEST_VECTORS
#else
#define TARNWELL_WIDEST_VECTORS __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#endif

namespace tarnwell
{

namespace
{
    constexpr int blockLength = 4096;
    constexpr double pi = 3.14159265358979323846;
    constexpr double wideCutoff = 0.5;
    constexpr int wideSpan = 32;
    constexpr double narrowCutoff = 0.478;
    constexpr double meterCutoff = 0.5;
    constexpr int meterSpan = 6;
    constexpr double kaiserBeta = 5.0; // about 54 dB: images stay 0.2 % below the signal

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

    double kaiser (double position, double halfWidth)
    {
        const double r = position / halfWidth;
        if (std::abs (r) >= 1.0)
            return 0.0;
        return besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta);
    }

    double sinc (double x)
    {
        if (x == 0.0)
            return 1.0;
        const double px = pi * x;
        return std::sin (px) / px;
    }

    /** crest[n] := the crest of the parabola through before[n], middle[n] and
        after[n] (equally spaced magnitudes) where middle[n] is the largest of
        them and the parabola bends down, else middle[n]. Without branches, so
        that it runs many points at once. */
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
            const float refined = m + slope * slope / (8.0f * (top ? curvature : 1.0f));
            crest[n] = top ? refined : m;
        }
    }

    /** points[n] := max (points[n], |sums[n]|). */
    TARNWELL_WIDEST_VECTORS void raiseToMagnitudes (const float* sums, int count, float* points)
    {
        for (int n = 0; n < count; ++n)
            points[n] = std::max (points[n], std::abs (sums[n]));
    }

    /** sums[q][n] := phases[q][j] x x[n + j] summed over j in order, for each
        of the phases. Four taps per sweep over the block, each interval's sums
        kept in registers between them, and every input read once for all the
        phases: the same additions in the same order as one tap of one phase per
        sweep, with a fraction of the memory traffic, and still many intervals at
        once for the compiler to vectorise. Without fused multiply-adds every
        lane rounds each product and sum on its own, so every machine gets the
        same bits. */
    template <int phaseCount>
    [[gnu::always_inline]] inline void accumulatePhases (const std::vector<float>* const* phases,
                                                         const float* x, int intervals, float* const* sums)
    {
        const size_t taps = phases[0]->size();
        for (int q = 0; q < phaseCount; ++q)
            std::fill (sums[q], sums[q] + intervals, 0.0f);

        size_t j = 0;
        for (; j + 4 <= taps; j += 4)
        {
            float t[phaseCount][4];
            for (int q = 0; q < phaseCount; ++q)
                for (int k = 0; k < 4; ++k)
                    t[q][k] = (*phases[q])[j + (size_t) k];
            float* __restrict sum[phaseCount];
            for (int q = 0; q < phaseCount; ++q)
                sum[q] = sums[q];
            const float* __restrict in = x + j;
            for (int n = 0; n < intervals; ++n)
            {
                const float x0 = in[n];
                const float x1 = in[n + 1];
                const float x2 = in[n + 2];
                const float x3 = in[n + 3];
                for (int q = 0; q < phaseCount; ++q)
                {
                    float s = sum[q][n];
                    s += t[q][0] * x0;
                    s += t[q][1] * x1;
                    s += t[q][2] * x2;
                    s += t[q][3] * x3;
                    sum[q][n] = s;
                }
            }
        }
        for (; j < taps; ++j)
            for (int q = 0; q < phaseCount; ++q)
            {
                const float tap = (*phases[q])[j];
                for (int n = 0; n < intervals; ++n)
                    sums[q][n] += tap * x[j + (size_t) n];
            }
    }

    /** Built for the widest vectors the machine has, for a reconstruction's
        three phases between the samples, or all four. */
    TARNWELL_WIDEST_VECTORS void accumulateThree (const std::vector<float>* const* phases, const float* x,
                                                  int intervals, float* const* sums)
    {
        accumulatePhases<3> (phases, x, intervals, sums);
    }

    TARNWELL_WIDEST_VECTORS void accumulateFour (const std::vector<float>* const* phases, const float* x,
                                                 int intervals, float* const* sums)
    {
        accumulatePhases<4> (phases, x, intervals, sums);
    }
} // namespace

TruePeakDetector::Reconstruction TruePeakDetector::design (double cutoff, int span, Window window)
{
    Reconstruction reconstruction{span, {}, cutoff == wideCutoff};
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
            const double weight = window == Window::kaiser ? kaiser (distance, span)
                                                           : 0.5 + 0.5 * std::cos (pi * distance / span);
            const double tap = sinc (2.0 * cutoff * distance) * weight;
            taps[(size_t) j] = (float) tap;
            sum += tap;
        }
        for (auto& tap : taps)
            tap = (float) (tap / sum); // unity gain at DC
    }
    return reconstruction;
}

TruePeakDetector::TruePeakDetector()
    : reconstructions{design (wideCutoff, wideSpan, Window::kaiser),
                      design (narrowCutoff, halfSpan, Window::kaiser),
                      design (meterCutoff, meterSpan, Window::hann)}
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
    // that every reported point has both neighbours for the parabola. The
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

            // padded[k] is sample readFrom + k; interval n (first + n) starts at
            // padded[n + halfSpan - 1].
            for (int n = 0; n < intervals; ++n)
                points[0][(size_t) n] = std::abs (padded[(size_t) (n + halfSpan - 1)]);
            for (int p = 1; p < oversampling; ++p)
                std::fill_n (points[(size_t) p].begin(), intervals, 0.0f);

            for (const auto& reconstruction : reconstructions)
            {
                const int firstPhase = reconstruction.firstPhaseIsSample ? 1 : 0;
                const std::vector<float>* phases[oversampling];
                float* phaseSums[oversampling];
                for (int p = firstPhase; p < oversampling; ++p)
                {
                    phases[p - firstPhase] = &reconstruction.phases[(size_t) p];
                    phaseSums[p - firstPhase] = sums[(size_t) p].data();
                }
                const float* x = padded.data() + (halfSpan - reconstruction.span);
                if (firstPhase == 1)
                    accumulateThree (phases, x, intervals, phaseSums);
                else
                    accumulateFour (phases, x, intervals, phaseSums);
                for (int p = firstPhase; p < oversampling; ++p)
                    raiseToMagnitudes (sums[(size_t) p].data(), intervals, points[(size_t) p].data());
            }

            // The reported intervals are n = 1 .. intervals - 2; a point's
            // neighbours in time are the phases next to it, across an interval's
            // edge for the first and the last phase.
            const int reported = intervals - 2;
            static_assert (oversampling == 4);
            const auto point = [&points] (int p, int n) { return points[(size_t) p].data() + n; };
            refinedCrests (point (3, 0), point (0, 1), point (1, 1), reported, crests[0].data());
            refinedCrests (point (0, 1), point (1, 1), point (2, 1), reported, crests[1].data());
            refinedCrests (point (1, 1), point (2, 1), point (3, 1), reported, crests[2].data());
            refinedCrests (point (2, 1), point (3, 1), point (0, 2), reported, crests[3].data());
            crests[0][(size_t) reported] = 0.0f;

            // A crest refined from an interval's first point may lie just before
            // it, so it counts for the interval before too.
            float* out = peaks + (first + 1 - start);
            for (int r = 0; r < reported; ++r)
            {
                const float own = std::max (std::max (crests[0][(size_t) r], crests[1][(size_t) r]),
                                            std::max (crests[2][(size_t) r], crests[3][(size_t) r]));
                out[r] = std::max (out[r], std::max (own, crests[0][(size_t) r + 1]));
            }
            if (first + 1 > start)
                out[-1] = std::max (out[-1], crests[0][0]);
        }
    }
}

} // namespace tarnwell

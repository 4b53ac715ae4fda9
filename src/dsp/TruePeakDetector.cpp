#include "dsp/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwell
{

namespace
{
    constexpr int blockLength = 4096;
    constexpr double cutoff = 0.5;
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
        const double px = 3.14159265358979323846 * x;
        return std::sin (px) / px;
    }

    /** The crest of a parabola through three equally spaced magnitudes whose middle
        one is the largest. */
    float refinedCrest (float before, float middle, float after)
    {
        const float curvature = 2.0f * middle - before - after;
        if (curvature <= 0.0f)
            return middle;
        const float slope = after - before;
        return middle + slope * slope / (8.0f * curvature);
    }
} // namespace

TruePeakDetector::TruePeakDetector()
{
    for (int p = 1; p < oversampling; ++p)
    {
        const double fraction = (double) p / oversampling;
        double sum = 0.0;
        for (int j = 0; j < tapsPerPhase; ++j)
        {
            // Tap j reads sample i + j - halfSpan + 1.
            const double distance = fraction - (double) (j - halfSpan + 1);
            const double tap = sinc (2.0 * cutoff * distance) * kaiser (distance, halfSpan);
            phases[(size_t) p][(size_t) j] = (float) tap;
            sum += tap;
        }
        for (auto& tap : phases[(size_t) p])
            tap = (float) (tap / sum); // unity gain at DC
    }
}

void TruePeakDetector::measure (int channels, int length, int start, int end, const SignalReader& read,
                                float* peaks) const
{
    // Each block reconstructs one interval more on each side than it reports, so
    // that every reported point has both neighbours for the parabola.
    std::vector<float> padded ((size_t) (blockLength + 2 + 2 * halfSpan));
    std::vector<float> points ((size_t) ((blockLength + 2) * oversampling));
    std::vector<float> sums ((size_t) (blockLength + 2));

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
                points[(size_t) (n * oversampling)] = std::abs (padded[(size_t) (n + halfSpan - 1)]);

            for (int p = 1; p < oversampling; ++p)
            {
                // Tap by tap over the whole block, so that the compiler can run
                // many intervals at once.
                std::fill (sums.begin(), sums.begin() + intervals, 0.0f);
                for (int j = 0; j < tapsPerPhase; ++j)
                {
                    const float tap = phases[(size_t) p][(size_t) j];
                    const float* x = padded.data() + j;
                    float* sum = sums.data();
                    for (int n = 0; n < intervals; ++n)
                        sum[n] += tap * x[n];
                }
                for (int n = 0; n < intervals; ++n)
                    points[(size_t) (n * oversampling + p)] = std::abs (sums[(size_t) n]);
            }

            const int pointCount = intervals * oversampling;
            for (int k = oversampling; k < pointCount - oversampling; ++k)
            {
                const float middle = points[(size_t) k];
                const float before = points[(size_t) (k - 1)];
                const float after = points[(size_t) (k + 1)];
                const float crest =
                    middle >= before && middle >= after ? refinedCrest (before, middle, after) : middle;
                // Point k lies in interval first + k / 4; a crest refined from
                // interval i's first point may lie just before i, so it counts for both.
                const int interval = first + k / oversampling;
                auto& peak = peaks[interval - start];
                peak = std::max (peak, crest);
                if (k % oversampling == 0 && interval > start)
                    peaks[interval - start - 1] = std::max (peaks[interval - start - 1], crest);
            }
        }
    }
}

} // namespace tarnwell

#pragma once

#include <array>
#include <functional>

namespace tarnwell
{

/** Estimates the peaks of the continuous signal that a sequence of samples
    stands for, between the samples as well as on them: a four-times
    oversampled reconstruction (Kaiser-windowed sinc, 48 taps per phase, flat to
    0.45 of the rate) whose local maxima are refined by a parabola through their
    neighbours, so that a crest between two reconstruction points is not missed.
    Within 0.03 dB of the true peak for any tone up to 0.45 of the rate. */
class TruePeakDetector final
{
public:
    static constexpr int oversampling = 4;

    /** Samples on each side of an interval that its reconstruction reads. */
    static constexpr int halfSpan = 24;

    /** Fills destination with count samples of channel from index start on;
        called only for indices inside the signal. */
    using SignalReader = std::function<void (int channel, int start, int count, float* destination)>;

    TruePeakDetector();

    /** For every interval [i, i + 1) with start <= i < end, raises peaks[i - start]
        to the highest magnitude of the reconstruction over that interval, in any
        channel. Samples outside 0..length count as silence. */
    void measure (int channels, int length, int start, int end, const SignalReader& read, float* peaks) const;

private:
    static constexpr int tapsPerPhase = 2 * halfSpan;

    /** Phase p (1 to 3) reconstructs the point p / 4 after sample i from samples
        i - halfSpan + 1 to i + halfSpan. */
    std::array<std::array<float, tapsPerPhase>, oversampling> phases{};
};

} // namespace tarnwell

#pragma once

#include <array>
#include <functional>
#include <vector>

namespace tarnwell
{

/** Estimates the peaks of the continuous signal that a sequence of samples
    stands for, between the samples as well as on them: four-times oversampled
    reconstructions whose local maxima are refined by the sinusoid through
    their neighbours, so that a crest between two reconstruction points is not
    missed.

    Reconstructions disagree on content close to half the rate, by 0.2 dB and
    more on broadband material: one that passes it (as an ideal one does), one
    that removes it as a very high quality resampler does (libsoxr's, flat to
    0.46 of the rate and 44 dB down at 0.49), and the short filters of loudness
    meters (a Hann-windowed 49-tap filter at four times the rate, or at twice
    the rate from 96 kHz up, as libebur128 uses). The estimate is the highest
    of the four, each refined from its own points, so that none of them finds a
    peak the detector missed. For any tone up to 0.45 of the rate it lies within
    0.03 dB of the highest of those readings: of the true peak, or up to 0.11 dB
    above it where the meters' short filters overshoot (tones near 0.33 and 0.41
    of the rate). */
class TruePeakDetector final
{
public:
    static constexpr int oversampling = 4;

    /** Samples on each side of an interval that its reconstruction reads. */
    static constexpr int halfSpan = 72;

    /** Fills destination with count samples of channel from index start on;
        called only for indices inside the signal. */
    using SignalReader = std::function<void (int channel, int start, int count, float* destination)>;

    TruePeakDetector();

    /** For every interval [i, i + 1) with start <= i < end, raises peaks[i - start]
        to the highest magnitude of the reconstruction over that interval, in any
        channel. Samples outside 0..length count as silence. */
    void measure (int channels, int length, int start, int end, const SignalReader& read, float* peaks) const;

    /** The largest sum of tap magnitudes of any phase of any reconstruction: no
        reconstructed point exceeds this times the largest sample it reads. */
    double largestTapSum() const { return tapSum; }

private:
    enum class Window
    {
        kaiser,
        hann
    };

    /** Phase p reconstructs the point p / 4 after sample i from samples
        i - span + 1 to i + span. */
    struct Reconstruction
    {
        int span;
        std::array<std::vector<float>, oversampling> phases;

        /** The taps of phases 1 to 3 folded about the interval's centre, span
            each: phase 1 is symmetric + antisymmetric, phase 3 symmetric -
            antisymmetric, phase 2 middle, on the sum (or the difference) of the
            samples taps j and 2 span - 1 - j read. */
        struct Folded
        {
            std::vector<float> symmetric, antisymmetric, middle;

            /** Phase 0 folded about the sample: the centre tap, the taps of
                the samples k = 1 .. span - 1 either side, and the last tap. */
            std::vector<float> onSample;
        } folded;

        /** Phase 0 of a full-band reconstruction is the sample itself. */
        bool firstPhaseIsSample;
    };

    /** beta shapes a Kaiser window and is not used for a Hann one. */
    static Reconstruction design (double cutoff, int span, Window window, double beta);

    std::array<Reconstruction, 4> reconstructions;
    double tapSum = 1.0;
};

} // namespace tarnwell

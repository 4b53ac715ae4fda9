#include "matching/MatchEqFilter.h"

#include "analysis/FftwPlanner.h"
#include "passes/ChannelPasses.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwell
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** The transform is this many times the half length: a block of six half
        lengths of output per pair of transforms. */
    constexpr int transformsPerHalfLength = 8;

    /** Arrays for one thread's transforms, aligned as FFTW allocates them. */
    struct Workspace
    {
        explicit Workspace (int length)
            : frame (fftw_alloc_real ((size_t) length))
            , bins (fftw_alloc_complex ((size_t) (length / 2 + 1)))
            , result (fftw_alloc_real ((size_t) length))
        {
        }

        ~Workspace()
        {
            fftw_free (result);
            fftw_free (bins);
            fftw_free (frame);
        }

        Workspace (const Workspace&) = delete;
        Workspace& operator= (const Workspace&) = delete;

        double* frame;
        fftw_complex* bins;
        double* result;
    };
} // namespace

/** The transforms of one length and the filter's spectrum at that length,
    scaled by 1 / length so that the inverse transform gives the output. */
struct MatchEqFilter::Kernel
{
    Kernel (int half)
        : halfLength (half)
        , fftLength (transformsPerHalfLength * half)
        , design (fftLength)
        , forward (FftwPlanner::realToComplex (fftLength, design.frame, design.bins))
        , inverse (FftwPlanner::complexToReal (fftLength, design.bins, design.result))
        , spectrum ((size_t) (fftLength / 2 + 1))
    {
    }

    ~Kernel()
    {
        FftwPlanner::destroy (inverse);
        FftwPlanner::destroy (forward);
    }

    Kernel (const Kernel&) = delete;
    Kernel& operator= (const Kernel&) = delete;

    /** Samples of output each pair of transforms gives. */
    int blockLength() const { return fftLength - 2 * halfLength; }

    int halfLength;
    int fftLength;
    Workspace design;
    fftw_plan forward;
    fftw_plan inverse;
    std::vector<std::array<double, 2>> spectrum;
};

int MatchEqFilter::halfLengthFor (double sampleRate)
{
    const auto wanted = (int) std::ceil (shortestHalfSeconds * std::max (sampleRate, 8000.0));
    int half = 1;
    while (half < wanted)
        half *= 2;
    return half;
}

MatchEqFilter::MatchEqFilter (const MatchCurve& curve, double sampleRate)
{
    if (curve.isFlat())
        return;

    kernel = std::make_unique<Kernel> (halfLengthFor (sampleRate));
    const int half = kernel->halfLength;
    const int length = kernel->fftLength;
    auto& design = kernel->design;

    // The curve sampled on the transform's bins with zero phase: its inverse is
    // the ideal response, even about sample 0 of the circle.
    for (int bin = 0; bin <= length / 2; ++bin)
    {
        design.bins[bin][0] = std::pow (10.0, curve.gainDbAt (bin * sampleRate / length) / 20.0);
        design.bins[bin][1] = 0.0;
    }
    fftw_execute (kernel->inverse);

    // Its 2 x half + 1 central samples under a Hann window that ends one step
    // beyond them, delayed by half to make the filter causal.
    taps.resize ((size_t) (2 * half + 1));
    for (int n = -half; n <= half; ++n)
    {
        const double window = 0.5 + 0.5 * std::cos (pi * n / (half + 1));
        taps[(size_t) (n + half)] = design.result[(n + length) % length] / length * window;
    }

    std::fill_n (design.frame, length, 0.0);
    std::copy (taps.begin(), taps.end(), design.frame);
    fftw_execute (kernel->forward);
    for (int bin = 0; bin <= length / 2; ++bin)
        kernel->spectrum[(size_t) bin] = {design.bins[bin][0] / length, design.bins[bin][1] / length};
}

MatchEqFilter::~MatchEqFilter() = default;

bool MatchEqFilter::apply (juce::AudioBuffer<float>& audio, const std::atomic<bool>* cancel) const
{
    if (isBypassed())
        return true;

    std::atomic<bool> cancelled{false};
    ChannelPasses::forEachChannel (
        audio.getNumChannels(),
        [&] (int channel, bool)
        {
            if (!filterChannel (audio.getWritePointer (channel), audio.getNumSamples(), cancel))
                cancelled.store (true);
        });
    return !cancelled.load();
}

bool MatchEqFilter::filterChannel (float* samples, int count, const std::atomic<bool>* cancel) const
{
    const int half = kernel->halfLength;
    const int length = kernel->fftLength;
    const int block = kernel->blockLength();
    const int overlap = 2 * half;
    Workspace work (length);

    // The frame holds the input from half before the block's first output to
    // half after its last, silence outside the track.
    const auto readInput = [&] (int from, int to, double* destination)
    {
        for (int i = from; i < to; ++i)
            *destination++ = i >= 0 && i < count ? (double) samples[i] : 0.0;
    };
    readInput (-half, length - half, work.frame);

    for (int start = 0; start < count; start += block)
    {
        if (cancel != nullptr && cancel->load())
            return false;

        fftw_execute_dft_r2c (kernel->forward, work.frame, work.bins);
        for (int bin = 0; bin <= length / 2; ++bin)
        {
            const double re = work.bins[bin][0];
            const double im = work.bins[bin][1];
            const auto& [kernelRe, kernelIm] = kernel->spectrum[(size_t) bin];
            work.bins[bin][0] = re * kernelRe - im * kernelIm;
            work.bins[bin][1] = re * kernelIm + im * kernelRe;
        }
        fftw_execute_dft_c2r (kernel->inverse, work.bins, work.result);

        // The next frame starts where this one's last 2 x half samples begin;
        // they are read from the frame, as the track's own are overwritten below.
        std::copy (work.frame + block, work.frame + length, work.frame);
        readInput (start + block + half, start + 2 * block + half, work.frame + overlap);

        // The circular convolution's first 2 x half samples wrap around; the
        // rest are the block's output.
        const int outputs = std::min (block, count - start);
        for (int i = 0; i < outputs; ++i)
            samples[start + i] = (float) work.result[overlap + i];
    }
    return true;
}

} // namespace tarnwell

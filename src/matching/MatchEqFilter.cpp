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

    /** One thread's arrays: the frame the transforms run on, aligned as FFTW
        allocates them, its bins, and the input the next frame takes from it. */
    struct Workspace
    {
        explicit Workspace (int length)
            : frame (fftw_alloc_real ((size_t) length))
            , bins (fftw_alloc_complex ((size_t) (length / 2 + 1)))
            , carried ((size_t) (2 * length / transformsPerHalfLength))
        {
        }

        ~Workspace()
        {
            fftw_free (bins);
            fftw_free (frame);
        }

        Workspace (const Workspace&) = delete;
        Workspace& operator= (const Workspace&) = delete;

        double* frame;
        fftw_complex* bins;
        std::vector<double> carried;
    };
} // namespace

/** The transforms of one length and the filter's spectrum at that length,
    scaled by 1 / length so that the inverse transform gives the output. The
    plans are made on arrays of the workspace given, and run on every thread's
    own through FFTW's new-array functions: one algorithm for every channel,
    whichever thread takes it. */
struct MatchEqFilter::Kernel
{
    Kernel (int half, const Workspace& planned)
        : halfLength (half)
        , fftLength (transformsPerHalfLength * half)
        , forward (FftwPlanner::realToComplex (fftLength, planned.frame, planned.bins))
        , inverse (FftwPlanner::complexToReal (fftLength, planned.bins, planned.frame))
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

    const int half = halfLengthFor (sampleRate);
    const Workspace design (transformsPerHalfLength * half);
    kernel = std::make_unique<Kernel> (half, design);
    const int length = kernel->fftLength;

    // The curve sampled on the transform's bins with zero phase: its inverse is
    // the ideal response, even about sample 0 of the circle.
    for (int bin = 0; bin <= length / 2; ++bin)
    {
        design.bins[bin][0] = std::pow (10.0, curve.gainDbAt (bin * sampleRate / length) / 20.0);
        design.bins[bin][1] = 0.0;
    }
    fftw_execute_dft_c2r (kernel->inverse, design.bins, design.frame);

    // Its 2 x half + 1 central samples under a Hann window that ends one step
    // beyond them, delayed by half to make the filter causal.
    taps.resize ((size_t) (2 * half + 1));
    for (int n = -half; n <= half; ++n)
    {
        const double window = 0.5 + 0.5 * std::cos (pi * n / (half + 1));
        taps[(size_t) (n + half)] = design.frame[(n + length) % length] / length * window;
    }

    std::fill_n (design.frame, length, 0.0);
    std::copy (taps.begin(), taps.end(), design.frame);
    fftw_execute_dft_r2c (kernel->forward, design.frame, design.bins);
    for (int bin = 0; bin <= length / 2; ++bin)
        kernel->spectrum[(size_t) bin] = {design.bins[bin][0] / length, design.bins[bin][1] / length};
}

MatchEqFilter::~MatchEqFilter() = default;

bool MatchEqFilter::apply (juce::AudioBuffer<float>& audio, const std::atomic<bool>* cancel) const
{
    if (isBypassed())
        return true;

    // Asking the buffer for a channel to write marks the buffer; that happens
    // here, before the helper thread starts.
    std::vector<float*> channels;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        channels.push_back (audio.getWritePointer (channel));

    std::atomic<bool> cancelled{false};
    ChannelPasses::forEachChannel (
        (int) channels.size(),
        [&] (int channel, bool)
        {
            if (!filterChannel (channels[(size_t) channel], audio.getNumSamples(), cancel))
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

        // The next frame starts where this one's last 2 x half samples begin;
        // they are kept from the frame, as the track's own are overwritten below.
        std::copy (work.frame + block, work.frame + length, work.carried.begin());
        fftw_execute_dft_c2r (kernel->inverse, work.bins, work.frame);

        // The circular convolution's first 2 x half samples wrap around; the
        // rest are the block's output.
        const int outputs = std::min (block, count - start);
        for (int i = 0; i < outputs; ++i)
            samples[start + i] = (float) work.frame[overlap + i];

        std::copy (work.carried.begin(), work.carried.end(), work.frame);
        readInput (start + block + half, start + 2 * block + half, work.frame + overlap);
    }
    return true;
}

} // namespace tarnwell

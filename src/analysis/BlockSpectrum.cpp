/*
 * Computes the windowed real FFT of one block: transform multiplies the samples by a precomputed
 * periodic Hann window into the plan's FFTW input, executes the fixed plan, and copies the length
 * / 2 + 1 results into a complex vector that every call reuses.
 */
#include "analysis/BlockSpectrum.h"

#include "analysis/FftwPlanner.h"

#include <cmath>

namespace tarnwell
{

struct BlockSpectrum::Plan
{
    // Members are initialised in declaration order, so input and output are allocated before the
    // plan is made on them.
    explicit Plan (int length)
        : input (fftw_alloc_real ((size_t) length))
        , output (fftw_alloc_complex ((size_t) (length / 2 + 1)))
        , plan (FftwPlanner::realToComplex (length, input, output))
    {
    }

    // The plan is destroyed before the arrays it points into are freed.
    ~Plan()
    {
        FftwPlanner::destroy (plan);
        fftw_free (output);
        fftw_free (input);
    }

    double* input;
    fftw_complex* output;
    fftw_plan plan;
};

BlockSpectrum::BlockSpectrum (int blockLength)
    : length (blockLength)
    , window ((size_t) blockLength)
    , plan (std::make_unique<Plan> (blockLength))
    , bins ((size_t) (blockLength / 2 + 1))
{
    // The periodic Hann window: its shifted copies at a quarter of the length add
    // up to a constant, as the gating blocks do.
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < length; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / length);
}

BlockSpectrum::~BlockSpectrum() = default;

const std::vector<std::complex<double>>& BlockSpectrum::transform (const float* samples)
{
    for (int i = 0; i < length; ++i)
        plan->input[i] = (double) samples[i] * window[(size_t) i];

    fftw_execute (plan->plan);

    for (size_t b = 0; b < bins.size(); ++b)
        bins[b] = {plan->output[b][0], plan->output[b][1]};
    return bins;
}

} // namespace tarnwell

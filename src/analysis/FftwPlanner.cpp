/*
 * Hands every plan request to FFTW under one shared mutex, with the same two flags in both
 * directions; destroy takes the same lock as creation.
 */
#include "analysis/FftwPlanner.h"

#include <mutex>

namespace tarnwell
{

namespace
{
    std::mutex& plannerMutex()
    {
        // The function-local static is built on first use, so locking never depends on the order
        // in which other files' statics start.
        static std::mutex mutex;
        return mutex;
    }

    constexpr unsigned deterministicFlags = FFTW_ESTIMATE | FFTW_NO_SIMD;
} // namespace

fftw_plan FftwPlanner::realToComplex (int length, double* input, fftw_complex* output)
{
    const std::scoped_lock lock (plannerMutex());
    return fftw_plan_dft_r2c_1d (length, input, output, deterministicFlags);
}

fftw_plan FftwPlanner::complexToReal (int length, fftw_complex* input, double* output)
{
    const std::scoped_lock lock (plannerMutex());
    return fftw_plan_dft_c2r_1d (length, input, output, deterministicFlags);
}

void FftwPlanner::destroy (fftw_plan plan)
{
    const std::scoped_lock lock (plannerMutex());
    fftw_destroy_plan (plan);
}

} // namespace tarnwell

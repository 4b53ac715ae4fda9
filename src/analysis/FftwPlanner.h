#pragma once

#include <fftw3.h>

namespace tarnwell
{

/** Makes and destroys every FFTW3 plan of the program. Plans are fixed before
    any data is seen: FFTW_ESTIMATE (no timing runs) and FFTW_NO_SIMD (no
    codelets chosen by what the processor offers), so that a transform gives the
    same bits on every x86-64 machine. FFTW's planner keeps global tables, so
    plans are made and destroyed one at a time under one lock, whichever class
    asks; executing a finished plan, also on arrays of its own with fftw's
    new-array functions, needs no such care. */
class FftwPlanner final
{
public:
    /** A transform of length real samples to length / 2 + 1 bins. */
    static fftw_plan realToComplex (int length, double* input, fftw_complex* output);

    /** The inverse, unnormalised: length / 2 + 1 bins to length real samples.
        It overwrites its input. */
    static fftw_plan complexToReal (int length, fftw_complex* input, double* output);

    static void destroy (fftw_plan plan);
};

} // namespace tarnwell

#pragma once

#include <complex>
#include <memory>
#include <vector>

namespace tarnwell
{

/** The spectrum of one block of samples under a Hann window, by FFTW3 with a
    plan fixed before any data is seen: FFTW_ESTIMATE (no timing runs) and
    FFTW_NO_SIMD (no codelets chosen by what the processor offers), so that the
    same block gives the same bits on every x86-64 machine.

    One object serves one thread; objects may be made and used on several
    threads at once. */
class BlockSpectrum final
{
public:
    /** A transform of length samples; length must be at least 2. */
    explicit BlockSpectrum (int length);
    ~BlockSpectrum();

    BlockSpectrum (const BlockSpectrum&) = delete;
    BlockSpectrum& operator= (const BlockSpectrum&) = delete;

    int getLength() const { return length; }

    /** length / 2 + 1 bins, from 0 Hz to the Nyquist frequency. */
    int getBinCount() const { return length / 2 + 1; }

    /** Windows samples[0 .. length) and transforms them; the result stays
        valid until the next call. */
    const std::vector<std::complex<double>>& transform (const float* samples);

private:
    struct Plan;

    int length;
    std::vector<double> window;
    std::unique_ptr<Plan> plan;
    std::vector<std::complex<double>> bins;
};

} // namespace tarnwell

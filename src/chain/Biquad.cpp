/*
 * Computes high-pass coefficients from the prewarped k = tan(pi * fc), with the feedback terms b1
 * and b2 already negated for process; peakGainDb is only stored and read back.
 */
#include "chain/Biquad.h"

#include <cmath>

namespace tarnwell
{

void Biquad::setHighPass (double normalisedFrequency, double newQ, double peakGainDb)
{
    constexpr double pi = 3.141592653589793238462643383279502884;

    fc = normalisedFrequency;
    q = newQ;
    peakGain = peakGainDb;

    const double k = std::tan (pi * fc);
    const double norm = 1.0 / ((k / q + 1.0) + k * k);
    a0 = norm;
    a1 = -2.0 * norm;
    a2 = norm;
    b1 = (k * k - 1.0) * 2.0 * norm;
    b2 = ((1.0 - k / q) + k * k) * norm;
}

} // namespace tarnwell

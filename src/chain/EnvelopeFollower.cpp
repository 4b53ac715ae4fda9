#include "chain/EnvelopeFollower.h"

#include <cmath>

namespace tarnwell
{

void EnvelopeFollower::setUp (double newSampleRate, double attackMs, double releaseMs)
{
    sampleRate = newSampleRate;
    attackCoefficient = coefficientFor (attackMs);
    releaseCoefficient = coefficientFor (releaseMs);
}

double EnvelopeFollower::coefficientFor (double timeMs) const
{
    // 0 ms divides by zero on purpose: 0.01 to the power +infinity is exactly 0.
    return std::pow (0.01, 1.0 / (timeMs * sampleRate * 0.001));
}

} // namespace tarnwell

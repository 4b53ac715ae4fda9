#pragma once

#include <cmath>

namespace tarnwell
{

/** Level in decibels to a linear gain: 10 to the power (dB / 20). */
inline double dbToGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

/** Linear gain to decibels; a gain of 0 gives minus infinity. */
inline double gainToDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

} // namespace tarnwell

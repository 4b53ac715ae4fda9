/*
 * Derives what the output stage acts on from the settings' fields: whether to dither, the rate to
 * write at, whether the stage can be skipped, and a text of the fields that change samples. The
 * two static checks validate a ceiling and a rate.
 */
#include "common/OutputSettings.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

bool OutputSettings::dithers() const
{
    // 32 bits is the float word length, which is never dithered, whatever the mode says.
    if (bitsPerSample >= 32)
        return false;
    // In automatic mode, 16 bit dithers and 24 bit does not.
    if (dither == DitherMode::automatic)
        return bitsPerSample <= 16;
    return dither == DitherMode::on;
}

double OutputSettings::rateFor (double sourceRate) const
{
    return outputRate.has_value() ? (double) *outputRate : sourceRate;
}

bool OutputSettings::leavesUnchanged (double sourceRate) const
{
    // All three must hold: no ceiling, the target off, and a rate equal to the source's.
    return !ceilingDbtp.has_value() && target.isOff() && rateFor (sourceRate) == sourceRate;
}

juce::String OutputSettings::describeSampleSettings() const
{
    const auto ceiling = ceilingDbtp.has_value() ? juce::String (*ceilingDbtp, 2) : juce::String ("off");
    const auto rate = outputRate.has_value() ? juce::String (*outputRate) : juce::String ("source");
    // These names are indexed by the enum's value, so their order must follow DitherMode's:
    // automatic, on, off.
    const char* ditherNames[] = {"auto", "on", "off"};
    return "ceiling " + ceiling + ", target " + target.describe() + ", dither " + ditherNames[(int) dither] +
           ", rate " + rate;
}

bool OutputSettings::isValidCeiling (double dbtp)
{
    return dbtp >= lowestCeilingDbtp && dbtp <= highestCeilingDbtp;
}

bool OutputSettings::isOutputRate (int rate)
{
    return std::find (outputRates.begin(), outputRates.end(), rate) != outputRates.end();
}

} // namespace tarnwell

/*
 * Builds loudness targets from a checked custom value, a preset name or a derived value, and names
 * them back.
 */
#include "common/LoudnessTarget.h"

namespace tarnwell
{

std::optional<LoudnessTarget> LoudnessTarget::custom (double value)
{
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(value >= lowestCustomLufs && value <= highestCustomLufs))
        return std::nullopt;
    return LoudnessTarget (Kind::custom, value);
}

std::optional<LoudnessTarget> LoudnessTarget::named (const juce::String& name)
{
    // A name matches only a preset's describe() text, so custom values cannot be looked up by
    // name.
    for (const auto& target : {off(), streaming(), apple(), broadcast()})
        if (name == target.describe())
            return target;
    return std::nullopt;
}

LoudnessTarget LoudnessTarget::derived (double value, double toleranceLu)
{
    // A derived target takes no range check and carries its own tolerance.
    LoudnessTarget target (Kind::custom, value);
    target.tolerance = toleranceLu;
    return target;
}

juce::String LoudnessTarget::describe() const
{
    switch (kind)
    {
        case Kind::off:
            return "off";
        case Kind::streaming:
            return "streaming";
        case Kind::apple:
            return "apple";
        case Kind::broadcast:
            return "broadcast";
        case Kind::custom:
            break;
    }
    // A custom target is printed to one decimal, so −12.5 becomes "−12.5 LUFS".
    return juce::String (lufs, 1) + " LUFS";
}

} // namespace tarnwell

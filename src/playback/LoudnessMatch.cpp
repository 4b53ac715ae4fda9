#include "playback/LoudnessMatch.h"

#include <cmath>

namespace tarnwell
{

LoudnessMatch LoudnessMatch::between (std::optional<double> sourceLufs, std::optional<double> processedLufs)
{
    LoudnessMatch match;
    if (!sourceLufs.has_value() || !processedLufs.has_value() || !std::isfinite (*sourceLufs) ||
        !std::isfinite (*processedLufs))
        return match;

    const double difference = *processedLufs - *sourceLufs;
    if (difference == 0.0)
        return match;

    match.lowered = difference > 0.0 ? Lowered::processed : Lowered::source;
    match.gainDb = -std::abs (difference);
    return match;
}

float LoudnessMatch::sourceGain() const
{
    return lowered == Lowered::source ? (float) std::pow (10.0, gainDb / 20.0) : 1.0f;
}

float LoudnessMatch::processedGain() const
{
    return lowered == Lowered::processed ? (float) std::pow (10.0, gainDb / 20.0) : 1.0f;
}

juce::String LoudnessMatch::describe() const
{
    if (lowered == Lowered::none)
        return {};

    return juce::String (lowered == Lowered::source ? "A " : "B ") + juce::String (gainDb, 1) + " dB";
}

} // namespace tarnwell

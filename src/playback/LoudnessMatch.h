#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** How two versions are brought to the same loudness for a fair comparison:
    the louder one is played lower by the difference of their integrated
    loudness, so neither is pushed up towards clipping. */
class LoudnessMatch final
{
public:
    enum class Lowered
    {
        none,
        source,
        processed
    };

    /** No figures (silence, or not yet measured) leave both as they are. */
    static LoudnessMatch between (std::optional<double> sourceLufs, std::optional<double> processedLufs);

    Lowered getLowered() const { return lowered; }

    /** The gain of the lowered side, in dB (0 or below). */
    double getGainDb() const { return gainDb; }

    /** The linear gains the source and the processed version play at. */
    float sourceGain() const;
    float processedGain() const;

    /** What the player shows beside its toggle, such as "B -4.2 dB"; empty when
        there is nothing to match. */
    juce::String describe() const;

private:
    Lowered lowered = Lowered::none;
    double gainDb = 0.0;
};

} // namespace tarnwell

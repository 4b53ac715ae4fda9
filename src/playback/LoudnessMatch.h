#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** How the versions are brought to the same loudness for a fair comparison:
    the source (A), the processed version (B) and, when there is one, the
    reference (R). The louder ones are played lower, each by its difference to
    the quietest in integrated loudness, so none is pushed up towards clipping. */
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

    /** A version without a figure plays as it is, and the others match among themselves. */
    static LoudnessMatch among (std::optional<double> sourceLufs, std::optional<double> processedLufs,
                                std::optional<double> referenceLufs);

    /** Which of A and B plays lower than the other, and its gain in dB (0 or below). */
    Lowered getLowered() const;
    double getGainDb() const;

    /** The linear gains the versions play at. */
    float sourceGain() const { return linear (sourceDb); }
    float processedGain() const { return linear (processedDb); }
    float referenceGain() const { return linear (referenceDb); }

    /** The reference's gain in dB (0 or below). */
    double getReferenceGainDb() const { return referenceDb; }

    /** What the player shows beside its toggle, such as "B -4.2 dB" or
        "B -4.2 dB R -1.5 dB"; empty when there is nothing to match. */
    juce::String describe() const;

private:
    static float linear (double db);

    double sourceDb = 0.0;
    double processedDb = 0.0;
    double referenceDb = 0.0;
};

} // namespace tarnwell

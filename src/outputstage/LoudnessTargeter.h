#pragma once

#include "common/LoudnessTarget.h"
#include "outputstage/BlockLoudness.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

namespace tarnwell
{

class TruePeakLimiter;

/** Finds the gain that brings a track, after the true-peak ceiling, to a
    loudness target: a linear gain to the target, the ceiling, a new
    measurement and a correction, until the result lies well within the
    target's tolerance. Raising stops where the ceiling would take off more than
    maximumRaiseReductionDb at its deepest; lowering is never limited.

    The track is measured once; a measurement after a gain and the ceiling
    measures again only the blocks within reach of where the ceiling acts. */
class LoudnessTargeter final
{
public:
    static constexpr double maximumRaiseReductionDb = 3.0;
    static constexpr int maximumCorrections = 4;

    struct Outcome
    {
        double preGain = 1.0;
        bool reached = false;

        /** Integrated loudness of the result; minus infinity for silence. */
        double achievedLufs = 0.0;

        /** Loudness measurements made, the first of the source included. */
        int measurements = 0;
    };

    /** Measures source, which must outlive the targeter. Nothing when cancelled
        or when the meter refuses the audio. */
    static std::optional<LoudnessTargeter> measure (const juce::AudioBuffer<float>& source, double sampleRate,
                                                    const std::atomic<bool>* cancel);

    /** limiter, when given, has analysed the source; its curve is left computed
        for the returned gain. Nothing when cancelled or refused. */
    std::optional<Outcome> find (const LoudnessTarget& target, TruePeakLimiter* limiter,
                                 const std::atomic<bool>* cancel) const;

    /** Integrated loudness of source x preGain x the limiter's current curve
        (or x preGain alone without a limiter), without writing it anywhere. */
    std::optional<double> measureLimited (double preGain, const TruePeakLimiter* limiter,
                                          const std::atomic<bool>* cancel) const;

    /** The source's own integrated loudness; minus infinity for silence. */
    double originalLufs() const { return original.integratedLufs(); }

private:
    LoudnessTargeter (const juce::AudioBuffer<float>& source, BlockLoudness original);

    /** The blocks within reach of a sample where the limiter's curve acts. */
    std::vector<bool> blocksTheCurveReaches (const TruePeakLimiter& limiter) const;

    const juce::AudioBuffer<float>* source;
    BlockLoudness original;
};

} // namespace tarnwell

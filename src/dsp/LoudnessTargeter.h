#pragma once

#include "common/LoudnessTarget.h"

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
    maximumRaiseReductionDb at its deepest; lowering is never limited. */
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

    /** limiter, when given, has analysed source; its curve is left computed for
        the returned gain. Nothing when cancelled or when the meter refuses the
        audio. */
    static std::optional<Outcome> find (const juce::AudioBuffer<float>& source, double sampleRate,
                                        const LoudnessTarget& target, TruePeakLimiter* limiter,
                                        const std::atomic<bool>* cancel);

    /** Integrated loudness of source x preGain x the limiter's current curve
        (or x preGain alone without a limiter), without writing it anywhere. */
    static std::optional<double> measureLimited (const juce::AudioBuffer<float>& source, double sampleRate,
                                                 double preGain, const TruePeakLimiter* limiter,
                                                 const std::atomic<bool>* cancel);
};

} // namespace tarnwell

#pragma once

#include "chain/EnvelopeFollower.h"
#include "chain/LookAheadDelay.h"

#include <cmath>

namespace tarnwell
{

/** One channel's feed-forward compressor: look-ahead delay on the signal, peak
    envelope on the undelayed input (or a key), a one-pole level smoother and a
    hard-knee gain computer whose slope may exceed 1. It is fed one sample at a
    time, in whatever direction its stage runs. */
class LookAheadCompressor final
{
public:
    LookAheadCompressor() = default;

    /** Called once, before the first sample; writes the two look-ahead lines.
        The smoothing weight is in samples at 44.1 kHz. */
    void configure (double sampleRate, double attackMs, double releaseMs, double thresholdDb, double slope,
                    double lookAheadMs, double smoothing);

    /** The detector follows x itself. Processing thread or its channel helper thread. */
    double processSample (double x) { return applyGain (delay.process (x), std::abs (x)); }

    /** The detector follows key; the gain is applied to x. Processing thread or its channel helper thread. */
    double processSampleKeyed (double x, double key) { return applyGain (delay.process (x), std::abs (key)); }

    int getLookAheadSamples() const { return lookAheadSamples; }
    double getThresholdDb() const { return thresholdDb; }
    double getSlope() const { return slope; }
    double getSmoothedLevel() const { return smoothedLevel; }
    const EnvelopeFollower& getFollower() const { return follower; }

private:
    double applyGain (double delayed, double detectorInput)
    {
        const double envelope = follower.process (detectorInput);
        smoothedLevel = (smoothedLevel * smoothingWeight + envelope) / smoothingDivisor;

        // Well below the threshold the gain is exactly 1; this spares the log and
        // the power for most samples without changing a bit of the result.
        if (smoothedLevel < unityGainBelow)
            return delayed;

        return gainFor (smoothedLevel) * delayed;
    }

    double gainFor (double level) const;

    double lookAheadMs = 1.0;
    double sampleRate = 44100.0;
    LookAheadDelay delay;
    double thresholdDb = 0.0;
    double slope = 1.0;
    int lookAheadSamples = 0;
    double smoothing = 0.0;
    EnvelopeFollower follower;
    double smoothedLevel = 0.0;

    double smoothingWeight = 0.0;
    double smoothingDivisor = 1.0;
    double unityGainBelow = 0.0;
};

} // namespace tarnwell

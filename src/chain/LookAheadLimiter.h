#pragma once

#include "chain/EnvelopeFollower.h"
#include "chain/LookAheadDelay.h"

#include <cmath>

namespace tarnwell
{

/** One channel's peak limiter: input gain, look-ahead delay, an envelope with
    instant attack on the gained input, division by the envelope wherever it
    exceeds full scale, and a fixed output ceiling. */
class LookAheadLimiter final
{
public:
    LookAheadLimiter() = default;

    /** Called once, before the first sample; writes the two look-ahead lines. */
    void configure (double sampleRate, double releaseMs, double ceilingDb, double lookAheadMs);

    void setInputGainDb (double decibels);

    /** Processing thread or its channel helper thread. */
    double processSample (double x)
    {
        const double gained = inputGain * x;
        double delayed = delay.process (gained);
        const double envelope = follower.process (std::abs (gained));

        if (envelope > 1.0)
            delayed = delayed / envelope;

        return ceilingGain * delayed;
    }

    int getLookAheadSamples() const { return lookAheadSamples; }
    double getInputGain() const { return inputGain; }
    double getCeilingGain() const { return ceilingGain; }
    const EnvelopeFollower& getFollower() const { return follower; }

private:
    double lookAheadMs = 1.0;
    double sampleRate = 44100.0;
    LookAheadDelay delay;
    double ceilingDb = 0.0;
    int lookAheadSamples = 0;
    double inputGain = 1.0;
    EnvelopeFollower follower;

    /** The ceiling as a gain, the same for every sample, so worked out once. */
    double ceilingGain = 1.0;
};

} // namespace tarnwell

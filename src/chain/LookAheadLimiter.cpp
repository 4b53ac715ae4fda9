/*
 * Sets up one channel's limiter. The follower gets an instant attack, the look-ahead ring is sized
 * and logged, and the ceiling and input gain are turned from decibels into factors used on every
 * sample.
 */
#include "chain/LookAheadLimiter.h"

#include "passes/Decibels.h"

namespace tarnwell
{

void LookAheadLimiter::configure (double newSampleRate, double releaseMs, double newCeilingDb,
                                  double newLookAheadMs)
{
    sampleRate = newSampleRate;
    // An attack of 0 ms gives the follower its instant attack.
    follower.setUp (sampleRate, 0.0, releaseMs);

    lookAheadMs = newLookAheadMs;
    lookAheadSamples = LookAheadDelay::lengthFor (sampleRate, lookAheadMs);
    LookAheadDelay::logLookAhead (lookAheadMs, lookAheadSamples);
    delay.setLength (lookAheadSamples);

    ceilingDb = newCeilingDb;
    ceilingGain = dbToGain (ceilingDb);
}

void LookAheadLimiter::setInputGainDb (double decibels)
{
    inputGain = dbToGain (decibels);
}

} // namespace tarnwell

#include "chain/LookAheadCompressor.h"

#include "passes/Decibels.h"

#include <limits>

namespace tarnwell
{

namespace
{
    /** A smoothed level below this has a gain of exactly 1. The margin of one part
        in a million is far wider than the rounding of the log and the power, so
        the level in decibels computed for such a level is surely below the
        threshold. Without a positive slope no level is known to give 1. */
    double levelOfCertainUnityGain (double thresholdDb, double slope)
    {
        if (!(slope > 0.0) || !std::isfinite (thresholdDb))
            return -std::numeric_limits<double>::infinity();

        return dbToGain (thresholdDb) * 0.999999;
    }
} // namespace

void LookAheadCompressor::configure (double newSampleRate, double attackMs, double releaseMs,
                                     double newThresholdDb, double newSlope, double newLookAheadMs,
                                     double newSmoothing)
{
    sampleRate = newSampleRate;
    smoothing = newSmoothing;
    follower.setUp (sampleRate, attackMs, releaseMs);

    lookAheadMs = newLookAheadMs;
    lookAheadSamples = LookAheadDelay::lengthFor (sampleRate, lookAheadMs);
    LookAheadDelay::logLookAhead (lookAheadMs, lookAheadSamples);
    delay.setLength (lookAheadSamples);

    slope = newSlope;
    thresholdDb = newThresholdDb;

    smoothingWeight = (smoothing * sampleRate) / 44100.0;
    smoothingDivisor = smoothingWeight + 1.0;
    unityGainBelow = levelOfCertainUnityGain (thresholdDb, slope);
}

double LookAheadCompressor::gainFor (double level) const
{
    const double levelDb = gainToDb (level);
    const double product = (thresholdDb - levelDb) * slope;

    // A product that is not a number compares false and leaves 0 dB.
    const double gainDb = product < 0.0 ? product : 0.0;
    if (gainDb == 0.0)
        return 1.0;

    return dbToGain (gainDb);
}

} // namespace tarnwell

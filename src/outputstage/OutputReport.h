#pragma once

#include "common/LoudnessTarget.h"

#include <optional>

namespace tarnwell
{

/** What the output stage did to one deliverable. */
struct OutputReport
{
    /** The ceiling held, in dBTP; nothing when the ceiling is off. */
    std::optional<double> ceilingDbtp;

    LoudnessTarget target;

    /** Whether the result lies within the target's tolerance; true without a target. */
    bool targetReached = true;

    /** Integrated loudness of the result, measured when a target is set; minus
        infinity for silence. */
    std::optional<double> achievedLufs;

    /** Loudness measurements the target took, the source's included (0 without a target). */
    int loudnessMeasurements = 0;

    /** The linear gain applied before the ceiling, in dB. */
    double targetGainDb = 0.0;

    /** The ceiling's deepest gain reduction in dB, 0 when it never acted. */
    double deepestReductionDb = 0.0;

    /** The share of the samples where the ceiling acted, from 0 to 1. */
    double shareLimited = 0.0;

    /** Whether the rate was converted, and the rate written. */
    bool converted = false;
    double sampleRate = 0.0;
};

} // namespace tarnwell

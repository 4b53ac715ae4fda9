#pragma once

#include "common/MasteringParameters.h"

namespace tarnwell
{

/** The values a processing job derives from the ten control positions once, at
    its start. They are single-precision values, except the filter length. */
struct MasteringSettings
{
    float qualityPosition = 0.0f;
    float lowCutHz = 5.0f;
    float lowGainDb = 0.0f;
    float bodyGainDb = 0.0f;
    float clarityDb = 0.0f;
    float brightnessDb = 0.0f;
    float loudnessDb = 0.0f;
    float compressionAmount = 3.0f;
    int taps = 57;
    float monoBassHz = 0.0f;
    float releaseMs = 0.0f;

    static MasteringSettings fromParameters (const ParameterValues& positions);

    /** The odd filter length for a QUALITY position: 57 to 257. */
    static int tapsForQuality (float position);

    /** The slope factor of the finishing chain, 1.4 to 2. */
    float getFinishingAmount() const;
};

} // namespace tarnwell

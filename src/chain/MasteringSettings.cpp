#include "chain/MasteringSettings.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

namespace
{
    /** Positions come from the knobs and from preset files; anything outside 0 to 1
        (or not a number) is taken as the nearest end, so every derived value stays
        in its documented range. */
    float clampedPosition (float position)
    {
        return position > 0.0f ? std::min (position, 1.0f) : 0.0f;
    }

    /** (position - 0.5) x scale, formed in double precision and then rounded. */
    float centredDecibels (float position, double scale)
    {
        return (float) (((double) position - 0.5) * 2.0 * scale);
    }
} // namespace

MasteringSettings MasteringSettings::fromParameters (const ParameterValues& rawPositions)
{
    ParameterValues positions;
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = clampedPosition (rawPositions[i]);

    MasteringSettings s;
    s.qualityPosition = positions[ParameterIndex::quality];
    s.lowCutHz = std::max (5.0f, positions[ParameterIndex::lowCut] * 60.0f);
    s.lowGainDb = centredDecibels (positions[ParameterIndex::lowGain], 6.0);
    s.bodyGainDb = centredDecibels (positions[ParameterIndex::bodyGain], 4.0);
    s.clarityDb = centredDecibels (positions[ParameterIndex::clarity], 1.0);
    s.brightnessDb = centredDecibels (positions[ParameterIndex::brightness], 4.0);
    s.loudnessDb = positions[ParameterIndex::loudness] * 8.0f;
    s.compressionAmount = (positions[ParameterIndex::compression] + 1.0f) * 3.0f;
    s.taps = tapsForQuality (s.qualityPosition);
    s.monoBassHz = positions[ParameterIndex::lowCutStereo] * 200.0f;
    s.releaseMs = positions[ParameterIndex::loudnessRelease] * 40.0f;
    return s;
}

int MasteringSettings::tapsForQuality (float position)
{
    const int taps = (int) (std::round (position * 200.0f) + 57.0f);
    return taps % 2 == 0 ? taps + 1 : taps;
}

float MasteringSettings::getFinishingAmount() const
{
    return (compressionAmount + 4.0f) / 5.0f;
}

} // namespace tarnwell

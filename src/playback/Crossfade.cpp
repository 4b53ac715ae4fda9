#include "playback/Crossfade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwell
{

void Crossfade::start (int lengthInSamples)
{
    length = std::max (1, lengthInSamples);
    done = 0;
}

int Crossfade::samplesLeftWithin (int count) const
{
    return std::clamp (length - done, 0, std::max (0, count));
}

float Crossfade::incomingWeight (int index) const
{
    // Sample index of the fade, counted from 1 so that the first mixed sample
    // already moves and the last one reaches the incoming signal.
    const double phase = std::numbers::pi * (index + 1) / length;
    return (float) (0.5 - 0.5 * std::cos (phase));
}

void Crossfade::mix (const float* outgoing, float* incoming, int count) const
{
    for (int j = 0; j < count; ++j)
    {
        const float w = incomingWeight (done + j);
        incoming[j] = w * incoming[j] + (1.0f - w) * outgoing[j];
    }
}

void Crossfade::advance (int count)
{
    done = std::min (length, done + std::max (0, count));
}

} // namespace tarnwell

#pragma once

#include <algorithm>

namespace tarnwell
{

/** Copies frames of interleaved audio into the float destination channels a
    JUCE reader is given: sampleAt (frame, channel) gives one source sample as
    a float. Null destinations are skipped, and destination channels beyond the
    source's sourceChannels are filled with silence. */
template <typename SampleAt>
void deinterleave (int* const* destChannels, int numDestChannels, int destOffset, int frames,
                   int sourceChannels, SampleAt sampleAt)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        auto* dest = reinterpret_cast<float*> (destChannels[ch]);
        if (dest == nullptr)
            continue;
        if (ch >= sourceChannels)
        {
            std::fill_n (dest + destOffset, frames, 0.0f);
            continue;
        }
        for (int i = 0; i < frames; ++i)
            dest[destOffset + i] = sampleAt (i, ch);
    }
}

} // namespace tarnwell

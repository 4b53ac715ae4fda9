#pragma once

#include "chain/MasteringContext.h"
#include "passes/PassProgress.h"

namespace tarnwell
{

/** Stage 6, for two-channel sources: the side signal of the bass band goes
    through a 12 dB per octave high-pass at the mono-bass frequency, so the bass
    below it becomes mono while the band keeps its width above it. */
class StereoBassFocus final
{
public:
    explicit StereoBassFocus (MasteringContext& context);

    void run();

    /** The focus over start <= i < end of a two-channel bass band, with the mono-bass
        frequency over the sample rate, which must be below 0.5. */
    static void focus (float* left, float* right, int start, int end, double normalisedFrequency,
                       PassProgress& progress);

private:
    MasteringContext& context;
};

} // namespace tarnwell

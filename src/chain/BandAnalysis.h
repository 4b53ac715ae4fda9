#pragma once

#include "chain/MasteringContext.h"
#include "passes/PassProgress.h"

namespace tarnwell
{

/** Stage 5: the peak and short-term RMS level of each band over the range, the
    largest over all channels, written as diagnostic lines. Nothing else in the
    job reads them. */
class BandAnalysis final
{
public:
    struct Levels
    {
        float bassPeak = 0.0f;
        float bassRms = 0.0f;
        float midPeak = 0.0f;
        float midRms = 0.0f;
        float highPeak = 0.0f;
        float highRms = 0.0f;
    };

    explicit BandAnalysis (MasteringContext& context);

    /** Runs the stage and returns the levels it wrote. The channels are measured
        two at a time. */
    Levels run();

    static constexpr int rmsWindowSize = 128;

private:
    Levels analyseChannel (int ch, PassProgress& pass) const;
    static void writeLevels (const Levels& levels);

    MasteringContext& context;
};

} // namespace tarnwell

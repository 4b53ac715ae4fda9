#pragma once

#include "chain/LookAheadCompressor.h"
#include "chain/LookAheadLimiter.h"
#include "chain/MasteringContext.h"
#include "passes/ChannelPasses.h"

#include <vector>

namespace tarnwell
{

/** Stages 9 to 14, in place on the output after the bands were summed into it: a
    time-reversed compressor keyed by the mid band, the loudness limiter, the
    master compressor keyed by mid plus high, the brickwall limiter, the shaping
    compressor keyed by mid plus high, and a final gain of -0.5 dB. Every channel
    has its own five units.

    After each stage with look-ahead the range is moved back by the unit's
    look-ahead length L; as the unit delays by L - 1, this leaves the channel one
    sample earlier, and the last L samples of the range keep the stage's output. */
class FinishingChain final
{
public:
    /** Constructs and configures the units of every channel (ten diagnostic lines each). */
    explicit FinishingChain (MasteringContext& context);

    void runTransientRecovery(); // stage 9
    void runLoudness();          // stage 10
    void runMaster();            // stage 11
    void runBrickwall();         // stage 12
    void runShaping();           // stage 13
    void runFinalising();        // stage 14

    /** The units of one channel. */
    struct ChannelUnits
    {
        LookAheadLimiter loudness;
        LookAheadLimiter brickwall;
        LookAheadCompressor master;
        LookAheadCompressor shaping;
        LookAheadCompressor transient;
    };

    /** Configures the units of one channel, in the order the job has always used. */
    static void configure (ChannelUnits& units, double sampleRate, const MasteringSettings& settings);

    /** samples[i] := samples[i + L] for start <= i < end - L; nothing when the range is no longer than L. */
    static void shiftBack (float* samples, int start, int end, int lookAhead);

    /** The gain of the last stage, -0.5 dB. */
    static double getFinalGain();

private:
    using Pass = std::function<void (int ch, ChannelUnits& units, float* samples, PassProgress& pass)>;

    /** Begins a stage, writes lineText + ch for every channel and runs pass on every channel. */
    void runStage (const char* stageText, const char* lineText, const Pass& pass, bool backwards = false);

    /** A limiter stage: each channel through its limiter, then moved back by its look-ahead. */
    void runLimiterStage (const char* stageText, const char* lineText, LookAheadLimiter ChannelUnits::*unit);

    /** A compressor stage keyed by mid plus high (added in float), then moved back by its look-ahead. */
    void runKeyedCompressorStage (const char* stageText, const char* lineText,
                                  LookAheadCompressor ChannelUnits::*unit);

    MasteringContext& context;
    std::vector<ChannelUnits> channels;
};

} // namespace tarnwell

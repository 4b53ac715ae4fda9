#pragma once

#include "chain/LookAheadCompressor.h"
#include "chain/MasteringContext.h"
#include "passes/ChannelPasses.h"

#include <vector>

namespace tarnwell
{

/** Stages 7 and 8: per band and channel a compressor run from the end of the range
    to its start ("envelope hunt"), so that gain reduction starts ahead of each
    transient, and then a compressor in normal time order. The COMPRESSION amount
    scales every slope. Every channel has its own six units. */
class MultibandDynamics final
{
public:
    /** Constructs and configures the units of every channel (twelve diagnostic lines each). */
    explicit MultibandDynamics (MasteringContext& context);

    /** Stage 7, "Mutliband envelope hunt channel ". */
    void runEnvelopeHunt();

    /** Stage 8, "Mutliband process channel ". */
    void runCompressor();

    /** The six units of one channel. */
    struct ChannelUnits
    {
        LookAheadCompressor forwardBass, forwardMid, forwardHigh;
        LookAheadCompressor reverseBass, reverseMid, reverseHigh;
    };

    /** Configures the units of one channel in the order the job has always used. */
    static void configure (ChannelUnits& units, double sampleRate, float compressionAmount);

private:
    /** The reverse units for a backward plan, the forward units otherwise. */
    void runPasses (const ChannelPassPlan& plan);

    MasteringContext& context;
    std::vector<ChannelUnits> channels;
};

} // namespace tarnwell

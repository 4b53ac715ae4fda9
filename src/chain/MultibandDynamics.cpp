/*
 * Builds six compressors per channel, all with zero look-ahead, and runs them in place over the
 * three band buffers. The reverse units run backward over the range, then the forward units run
 * forward. Both passes go through runPasses, which picks the unit set from the plan's direction.
 * runEnvelopeHunt must come before runCompressor so that the forward pass sees bands already
 * reduced by the backward pass.
 */
#include "chain/MultibandDynamics.h"

#include "common/DiagnosticLog.h"
#include "passes/ChannelPasses.h"

namespace tarnwell
{

namespace
{
    // These are per-band constants; each unit's slope is the COMPRESSION amount times slopeFactor.
    struct BandSettings
    {
        double thresholdDb;
        double slopeFactor;
        double smoothing;
        double attackMs;
        double releaseMs;
    };

    void configureUnit (LookAheadCompressor& unit, double sampleRate, double amount, const BandSettings& s)
    {
        // A look-ahead of 0 ms gives a ring of length 0, so the signal passes undelayed and only
        // the detector shapes the gain. For example, COMPRESSION at 0.5 gives an amount of 4.5,
        // and so a forward high slope of 4.5 x 1.8 = 8.1.
        unit.configure (sampleRate, s.attackMs, s.releaseMs, s.thresholdDb, amount * s.slopeFactor, 0.0,
                        s.smoothing);
    }

    /** Runs three units over one sample of their three bands, in place. */
    inline void compressSample (LookAheadCompressor& bassUnit, LookAheadCompressor& midUnit,
                                LookAheadCompressor& highUnit, float* bass, float* mid, float* high, int i)
    {
        // Each unit sees only its own band, and its output overwrites that band's sample, which
        // the next pass then reads.
        bass[i] = (float) bassUnit.processSample (bass[i]);
        mid[i] = (float) midUnit.processSample (mid[i]);
        high[i] = (float) highUnit.processSample (high[i]);
    }
} // namespace

MultibandDynamics::MultibandDynamics (MasteringContext& c)
    : context (c)
    , channels ((size_t) c.numChannels)
{
    // Every channel has its own units, so no compressor state passes from one channel to another.
    for (auto& units : channels)
        configure (units, context.sampleRate, context.settings.compressionAmount);
}

void MultibandDynamics::configure (ChannelUnits& units, double sampleRate, float compressionAmount)
{
    const double amount = compressionAmount;

    // Bass uses the same settings in both directions, while the reverse mid and high slopes (1.25
    // and 1.3) are lower than the forward ones (1.3 and 1.8).
    configureUnit (units.forwardBass, sampleRate, amount, {-2.0, 1.2, 8.2, 30.0, 100.0});
    configureUnit (units.forwardMid, sampleRate, amount, {-2.5, 1.3, 8.2, 18.0, 40.0});
    configureUnit (units.forwardHigh, sampleRate, amount, {-3.0, 1.8, 12.0, 10.0, 25.0});
    configureUnit (units.reverseBass, sampleRate, amount, {-2.0, 1.2, 8.2, 30.0, 100.0});
    configureUnit (units.reverseMid, sampleRate, amount, {-2.5, 1.25, 8.2, 18.0, 40.0});
    configureUnit (units.reverseHigh, sampleRate, amount, {-3.0, 1.3, 12.0, 10.0, 25.0});
}

void MultibandDynamics::runEnvelopeHunt()
{
    context.progress.beginStage ("Mutliband envelope hunt channel 0");

    for (int ch = 0; ch < context.numChannels; ++ch)
        DiagnosticLog::line ("Multiband Reverse Compressor", ch);

    ChannelPassPlan plan;
    plan.stageText = "Mutliband envelope hunt channel ";
    // In runPasses, the backwards flag selects both the reverse units and runBackward.
    plan.backwards = true;
    runPasses (plan);
}

void MultibandDynamics::runCompressor()
{
    context.progress.beginStage ("Mutliband process channel 0");

    for (int ch = 0; ch < context.numChannels; ++ch)
        DiagnosticLog::line ("Multiband Compressor", ch);

    ChannelPassPlan plan;
    plan.stageText = "Mutliband process channel ";
    plan.stageProgressPerChannel = true;
    runPasses (plan);
}

void MultibandDynamics::runPasses (const ChannelPassPlan& plan)
{
    // All write pointers are gathered before any channel pass starts, because asking a buffer for
    // one changes the buffer object.
    const auto bassChannels = MasteringContext::writePointers (context.bassBand);
    const auto midChannels = MasteringContext::writePointers (context.midBand);
    const auto highChannels = MasteringContext::writePointers (context.highBand);

    ChannelPasses (context.progress, context.numSamples, context.numChannels, context.start, context.end)
        .run (plan,
              [&] (int ch, PassProgress& pass)
              {
                  auto& units = channels[(size_t) ch];
                  auto* bass = bassChannels[(size_t) ch];
                  auto* mid = midChannels[(size_t) ch];
                  auto* high = highChannels[(size_t) ch];

                  // The direction flag decides both the iteration order and which unit set is
                  // used, so the two passes never share compressor state.
                  if (plan.backwards)
                      pass.runBackward (context.start, context.end,
                                        [&] (int i) {
                                            compressSample (units.reverseBass, units.reverseMid,
                                                            units.reverseHigh, bass, mid, high, i);
                                        });
                  else
                      pass.runForward (context.start, context.end,
                                       [&] (int i) {
                                           compressSample (units.forwardBass, units.forwardMid,
                                                           units.forwardHigh, bass, mid, high, i);
                                       });
              });
}

} // namespace tarnwell

/*
 * Runs the finishing stages through one shared runStage. It begins the stage's progress, writes
 * one diagnostic line per channel and hands each channel's output pointer and ChannelUnits to
 * ChannelPasses. The limiter and keyed-compressor stages share two helpers that pick the unit by
 * pointer to member and end with shiftBack. Every stage works in place on context.output, so each
 * one reads what the stage before it left.
 */
#include "chain/FinishingChain.h"

#include "common/DiagnosticLog.h"
#include "passes/Decibels.h"
#include "passes/TrackMemory.h"

#include <cstring>

namespace tarnwell
{

FinishingChain::FinishingChain (MasteringContext& c)
    : context (c)
    , channels ((size_t) c.numChannels)
{
    // There is one ChannelUnits per channel, each configured identically from the job's sample
    // rate and settings.
    for (auto& units : channels)
        configure (units, context.sampleRate, context.settings);
}

void FinishingChain::configure (ChannelUnits& units, double sampleRate, const MasteringSettings& settings)
{
    const double finishingAmount = settings.getFinishingAmount();

    // The three compressors take the finishing amount, times 1.4, 1.6 and 1.4, as their fifth
    // parameter.
    units.loudness.configure (sampleRate, settings.releaseMs, -0.5, 10.0);
    units.loudness.setInputGainDb (settings.loudnessDb);
    units.brickwall.configure (sampleRate, 44.0, -0.25, 10.0);
    units.brickwall.setInputGainDb (0.0);
    units.master.configure (sampleRate, 20.0, 200.0, -2.8, finishingAmount * 1.4, 0.2, 8.2);
    units.shaping.configure (sampleRate, 13.0, 100.0, -1.9, finishingAmount * 1.6, 0.5, 17.0);
    units.transient.configure (sampleRate, 13.0, 100.0, -2.0, finishingAmount * 1.4, 0.0, 12.0);
}

double FinishingChain::getFinalGain()
{
    return dbToGain (-0.5);
}

void FinishingChain::shiftBack (float* samples, int start, int end, int lookAhead)
{
    if (lookAhead <= 0 || end - lookAhead <= start)
        return;
    // In pieces, front to back, so that a long track's resident part stays
    // bounded; the samples move towards the front, so this is one memmove.
    TrackMemory::inPieces ((size_t) (end - lookAhead - start),
                           [&] (size_t from, size_t to) {
                               // Piece [from, to) copies from start + lookAhead + from. For
                               // example, with start 0, end 10 and look-ahead 3, samples 0 to 6
                               // take 3 to 9 and samples 7 to 9 keep their values; each piece
                               // reads only indices past those already written.
                               std::memmove (samples + start + from, samples + start + lookAhead + from,
                                             (to - from) * sizeof (float));
                           });
}

void FinishingChain::runStage (const char* stageText, const char* lineText, const Pass& pass, bool backwards)
{
    // The stage is announced with channel 0 appended to stageText.
    context.progress.beginStage (juce::String (stageText) + "0");

    for (int ch = 0; ch < context.numChannels; ++ch)
        DiagnosticLog::line (lineText, ch);

    ChannelPassPlan plan;
    plan.stageText = stageText;
    plan.backwards = backwards;
    plan.stageProgressPerChannel = true;

    // Taken once before the passes, so each channel's lambda writes through its own pointer.
    const auto outputs = MasteringContext::writePointers (context.output);
    ChannelPasses (context.progress, context.numSamples, context.numChannels, context.start, context.end)
        .run (plan, [&] (int ch, PassProgress& progress)
              { pass (ch, channels[(size_t) ch], outputs[(size_t) ch], progress); });
}

void FinishingChain::runTransientRecovery()
{
    runStage (
        "Transient recover process channel ", "Reverse compressing channel ",
        [this] (int ch, ChannelUnits& units, float* samples, PassProgress& pass)
        {
            const auto* key = context.midBand.getReadPointer (ch);
            // Runs from end back to start, so the compressor sees the channel time-reversed, keyed
            // by the mid band at the same index; no shiftBack follows this stage.
            pass.runBackward (context.start, context.end,
                              [&] (int i) {
                                  samples[i] =
                                      (float) units.transient.processSampleKeyed (samples[i], key[i]);
                              });
        },
        true);
}

void FinishingChain::runLimiterStage (const char* stageText, const char* lineText,
                                      LookAheadLimiter ChannelUnits::*unit)
{
    runStage (stageText, lineText,
              [this, unit] (int, ChannelUnits& units, float* samples, PassProgress& pass)
              {
                  // The pointer to member picks the same unit in every channel, so one lambda
                  // serves both limiter stages.
                  auto& limiter = units.*unit;
                  pass.runForward (context.start, context.end,
                                   [&] (int i) { samples[i] = (float) limiter.processSample (samples[i]); });
                  // Runs after the whole forward pass, with this limiter's own look-ahead length.
                  shiftBack (samples, context.start, context.end, limiter.getLookAheadSamples());
              });
}

void FinishingChain::runKeyedCompressorStage (const char* stageText, const char* lineText,
                                              LookAheadCompressor ChannelUnits::*unit)
{
    runStage (stageText, lineText,
              [this, unit] (int ch, ChannelUnits& units, float* samples, PassProgress& pass)
              {
                  auto& compressor = units.*unit;
                  const auto* mid = context.midBand.getReadPointer (ch);
                  const auto* high = context.highBand.getReadPointer (ch);
                  pass.runForward (context.start, context.end,
                                   [&] (int i)
                                   {
                                       // The key reads the mid and high bands at the sample's own
                                       // index, so both must cover start to end.
                                       const float key = mid[i] + high[i];
                                       samples[i] = (float) compressor.processSampleKeyed (samples[i], key);
                                   });
                  shiftBack (samples, context.start, context.end, compressor.getLookAheadSamples());
              });
}

void FinishingChain::runLoudness()
{
    runLimiterStage ("Loudness process channel ", "Limiting channel ", &ChannelUnits::loudness);
}

void FinishingChain::runMaster()
{
    runKeyedCompressorStage ("Master process channel ", "Master compress channel ", &ChannelUnits::master);
}

void FinishingChain::runBrickwall()
{
    runLimiterStage ("Brickwall process channel ", "Brickwall compress channel ", &ChannelUnits::brickwall);
}

void FinishingChain::runShaping()
{
    runKeyedCompressorStage ("Shaping process channel ", "Shape compress channel ", &ChannelUnits::shaping);
}

void FinishingChain::runFinalising()
{
    const double finalGain = getFinalGain();
    runStage ("Finalising channel ", "Finalising compress channel ",
              [this, finalGain] (int, ChannelUnits&, float* samples, PassProgress& pass)
              {
                  // Multiplies in double and rounds back to float; this stage has no look-ahead
                  // and so no shiftBack.
                  pass.runForward (context.start, context.end,
                                   [&] (int i) { samples[i] = (float) ((double) samples[i] * finalGain); });
              });
}

} // namespace tarnwell

/*
 * Runs the blend and then, with AMOUNT above 0, designs a curve against the reference or reuses
 * the kept one and filters only the worked range. It copies the chain's output first when the
 * blend handed that buffer back. A stop during the design or the filter leaves null audio and the
 * error "cancelled".
 */
#include "matching/ReferenceMatching.h"

#include "analysis/TrackAnalyser.h"
#include "matching/MatchEqFilter.h"
#include "matching/SourceBlend.h"
#include "passes/LargeBuffers.h"

namespace tarnwell
{

namespace
{
    bool appliesCurve (const ReferenceMatching::Settings& settings)
    {
        return settings.amountPercent > 0.0;
    }
} // namespace

bool ReferenceMatching::leavesOutput (const Settings& settings, const MatchCurve& curve)
{
    // Both must hold: the blend leaves the chain's output as it is, and either AMOUNT is 0 or the
    // scaled curve is flat.
    return SourceBlend::leavesOutput (settings.blendPercent) &&
           (!appliesCurve (settings) || curve.scaled (settings.amountPercent).isFlat());
}

ReferenceMatching::Result ReferenceMatching::run (const MasteringInput& job,
                                                  const AudioBufferPtr& chainOutput, const Settings& settings,
                                                  const TrackAnalysis* reference, const MatchCurve& keptCurve,
                                                  const std::atomic<bool>* cancel)
{
    Result result;
    result.curve = keptCurve;
    // Only without a reference: with one, a design is still made and returned even when the kept
    // curve would leave the output as it is.
    if (reference == nullptr && leavesOutput (settings, keptCurve))
    {
        result.audio = chainOutput;
        return result;
    }

    const auto blended =
        SourceBlend::forJob (job).run (job.source, chainOutput, settings.blendPercent, cancel);
    if (blended.failed())
    {
        result.error = blended.error;
        return result;
    }
    result.sourceGain = blended.sourceGain;
    result.audio = blended.audio;
    // With AMOUNT at 0, no design is made and curve stays the kept one.
    if (!appliesCurve (settings))
        return result;

    const auto range = MasteringJob::workedRange (job.selectionOnly, job.selectionStart, job.selectionEnd,
                                                  job.source.getNumSamples());
    if (reference != nullptr)
    {
        result.design = designAgainst (*result.audio, job, range, *reference, cancel);
        // designAgainst gives nothing only on a stop.
        if (!result.design.has_value())
        {
            result.error = "cancelled";
            result.audio.reset();
            return result;
        }
        result.curve = result.design->curve;
    }

    const auto applied = result.curve.scaled (settings.amountPercent);
    // A curve that scales to flat leaves the blend unfiltered, though the design is still
    // returned.
    if (applied.isFlat())
        return result;
    // The chain's output is shared with whoever keeps it; the blend is this run's own.
    if (result.audio == chainOutput)
        result.audio = std::make_shared<juce::AudioBuffer<float>> (LargeBuffers::copyOf (*chainOutput));
    if (!filterRange (*result.audio, range, applied, job.sampleRate, cancel))
    {
        result.error = "cancelled";
        result.audio.reset();
    }
    return result;
}

std::optional<MatchCurveDesign> ReferenceMatching::designAgainst (const juce::AudioBuffer<float>& blend,
                                                                  const MasteringInput& job,
                                                                  juce::Range<int> range,
                                                                  const TrackAnalysis& reference,
                                                                  const std::atomic<bool>* cancel)
{
    const auto analysis =
        TrackAnalyser::analyse (blend, job.sampleRate, range.getStart(), range.getEnd(), cancel);
    if (!analysis.has_value())
    {
        // The meter refuses nothing the chain ran on; only a stop leaves no analysis.
        if (cancel != nullptr && cancel->load())
            return std::nullopt;
        // An analysis refused without a stop gives the default design: a flat curve with no
        // distances, so the blend passes unfiltered.
        return MatchCurveDesign{};
    }
    return MatchCurveDesigner::design (*analysis, reference);
}

bool ReferenceMatching::filterRange (juce::AudioBuffer<float>& audio, juce::Range<int> range,
                                     const MatchCurve& curve, double sampleRate,
                                     const std::atomic<bool>* cancel)
{
    if (range.isEmpty())
        return true;
    // Only the worked range: what lies outside it stays silent, and the
    // filter's ringing at the range's edges stays inside it.
    juce::AudioBuffer<float> worked (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                     range.getStart(), range.getLength());
    // The filter's taps and plans are built afresh on every call.
    return MatchEqFilter (curve, sampleRate).apply (worked, cancel);
}

} // namespace tarnwell

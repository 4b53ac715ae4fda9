#pragma once

#include "analysis/TrackAnalysis.h"
#include "chain/MasteringJob.h"
#include "common/AudioBufferPtr.h"
#include "matching/MatchCurve.h"
#include "matching/MatchCurveDesigner.h"

#include <atomic>
#include <optional>

namespace tarnwell
{

/** Runs the stages after the chain that bring a master toward a reference, in
    their order: BLEND mixes the source back into the chain's output
    (SourceBlend), then the matching EQ brings the blend's long-term tonal
    balance toward the reference's, scaled by AMOUNT (MatchCurveDesigner,
    MatchEqFilter). The output stage comes after both.

    With BLEND at 100 % and no curve to apply (AMOUNT 0, or a flat curve) neither
    stage runs: the master is the chain's output itself, bit for bit. */
class ReferenceMatching final
{
public:
    struct Settings
    {
        /** How much of the master is the chain's output, 0 to 100 %. */
        double blendPercent = 100.0;

        /** How much of the matching curve is applied, 0 to 100 %, in dB. */
        double amountPercent = 0.0;

        bool operator== (const Settings&) const = default;
    };

    struct Result
    {
        /** The master before the output stage: the chain's output itself when
            neither stage ran; null when it failed. */
        AudioBufferPtr audio;

        /** The curve designed against the reference, at its full amount; nothing
            when no reference was given or AMOUNT is 0. */
        std::optional<MatchCurveDesign> design;

        /** The curve at 100 % that AMOUNT scaled: the new design, else the kept curve. */
        MatchCurve curve;

        /** The gain the source's share of the blend was given. */
        double sourceGain = 0.0;

        /** Empty when it worked; else why not ("cancelled" when asked to stop). */
        juce::String error;

        bool failed() const { return error.isNotEmpty(); }
    };

    /** Whether these settings leave the chain's output as it is, with curve (at
        100 %) the curve AMOUNT would scale. */
    static bool leavesOutput (const Settings& settings, const MatchCurve& curve);

    /** Blends the source of job into chainOutput, then, when AMOUNT is above 0,
        filters the blend over the job's range by a curve: designed from the
        blend's analysis over that range against reference when one is given,
        else keptCurve. chainOutput is never written. Any thread; cancel, when
        set, stops it with the error "cancelled". */
    static Result run (const MasteringInput& job, const AudioBufferPtr& chainOutput, const Settings& settings,
                       const TrackAnalysis* reference, const MatchCurve& keptCurve,
                       const std::atomic<bool>* cancel = nullptr);

private:
    static std::optional<MatchCurveDesign> designAgainst (const juce::AudioBuffer<float>& blend,
                                                          const MasteringInput& job, juce::Range<int> range,
                                                          const TrackAnalysis& reference,
                                                          const std::atomic<bool>* cancel);
    static bool filterRange (juce::AudioBuffer<float>& audio, juce::Range<int> range, const MatchCurve& curve,
                             double sampleRate, const std::atomic<bool>* cancel);
};

} // namespace tarnwell

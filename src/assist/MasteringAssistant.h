#pragma once

#include "analysis/TrackAnalysis.h"
#include "common/MasteringParameters.h"
#include "common/OutputSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

namespace tarnwell
{

/** What ASSIST works on: the mix and its range, the user's knobs (QUALITY and
    the options knobs are kept, and so is every knob marked fixed), the output
    settings and, if there is one, the reference's analysis. */
struct AssistRequest
{
    const juce::AudioBuffer<float>& source;
    double sampleRate = 44100.0;
    bool selectionOnly = false;
    double selectionStart = 0.0;
    double selectionEnd = 0.0;
    ParameterValues positions{};
    std::array<bool, numMasteringParameters> fixed{};
    OutputSettings output;
    const TrackAnalysis* reference = nullptr;
};

struct AssistOutcome
{
    /** Empty when positions were chosen; else why not. */
    juce::String error;

    ParameterValues positions{};

    /** The loudness the positions aim at: the output settings' target, or the one
        taken from the reference. */
    LoudnessTarget target;

    /** The mix over the range, as analysed. */
    std::optional<TrackAnalysis> source;

    /** What the chain's trials predict for the master at the chosen positions:
        the ceiling's deepest cut (the output stage itself run on the trials'
        output, aimed as the whole track would be, so that the gain the targeter
        adds back where the ceiling takes loudness away is foreseen), the
        peak-to-loudness ratio, and the tonal distance to the reference (nothing
        without one). */
    double predictedCutDb = 0.0;
    double predictedPlrDb = 0.0;
    std::optional<double> predictedDistanceDb;

    /** What could not be met, one sentence each. */
    juce::StringArray missed;

    /** Runs of the chain over the excerpts. */
    int chainTrials = 0;

    bool failed() const { return error.isNotEmpty(); }
};

/** ASSIST: chooses LOW FREQ CUT, SUB ENHANCE, BODY LEVEL, CLARITY, BRIGHTNESS,
    LOUDNESS and COMPRESSION for a mix.

    Tone: with a reference, the positions whose predicted balance lies nearest
    the reference's (BOBYQA on the band split's response, computed from its
    kernels, applied to the mix's spectrum); without one, the tone knobs
    neutral. Dynamics: the gentlest LOUDNESS and COMPRESSION whose
    output reaches the target with the ceiling cutting at most aimedCutDb, and,
    with a reference, with no lower a peak-to-loudness ratio than the
    reference's where the ceiling allows (Nelder-Mead on the real chain over
    excerpts). Fixed budgets of evaluations: the same request always gives the
    same positions. */
class MasteringAssistant final
{
public:
    static constexpr std::array<ParameterIndex, 5> toneKnobs{lowCut, lowGain, bodyGain, clarity, brightness};
    static constexpr std::array<ParameterIndex, 2> dynamicsKnobs{loudness, compression};

    /** Whether ASSIST chooses the knob's position (one of the seven above). */
    static bool chooses (ParameterIndex knob);

    static constexpr int toneBudget = 160;
    static constexpr int dynamicsBudget = 24;

    /** The ceiling may cut this much at most; the search aims lower, to leave room
        for what the excerpts do not show. */
    static constexpr double allowedCutDb = 1.0;
    static constexpr double aimedCutDb = 0.6;

    /** The output settings' target; else the reference's integrated loudness
        rounded to a whole LU within the custom range; else nothing. */
    static std::optional<LoudnessTarget> targetFor (const OutputSettings& output,
                                                    const TrackAnalysis* reference);

    /** The tone knobs' neutral positions: no low cut beyond the chain's own, and
        every band gain 0 dB. */
    static float neutralPosition (ParameterIndex knob);

    /** onProgress, when set, is told a fraction that only grows, from 0 to 1.
        Cancelled: the outcome's error is "cancelled". Job thread. */
    static AssistOutcome run (const AssistRequest& request, const std::atomic<bool>* cancel = nullptr,
                              const std::function<void (float)>& onProgress = {});
};

} // namespace tarnwell

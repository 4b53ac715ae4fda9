#pragma once

#include "common/AudioBufferPtr.h"
#include "common/OutputSettings.h"
#include "engine/ReferenceSlot.h"
#include "matching/ReferenceMatching.h"
#include "passes/JobProgress.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace tarnwell
{

/** Makes B, the deliverable the user hears and sees, from the mastering chain's
    output: BLEND and the matching EQ (ReferenceMatching), then the output stage
    at the source's rate, with the latest settings. Settings may change while it
    works; it then starts over with the new ones, so what it hands back always
    matches the settings it names.

    The matching EQ's curve is designed against the reference when the
    reference, BLEND or the chain's output changes, and kept: AMOUNT scales the
    kept curve, and once the reference is cleared the kept curve stays in use
    until the chain's output changes (the next PROCESS). */
class DeliverableMaker final
{
public:
    struct Outcome
    {
        /** Null when the stage failed. */
        AudioBufferPtr deliverable;
        /** The settings revision the deliverable was made with. */
        int revision = 0;
        /** Why there is no deliverable, or empty. */
        juce::String error;
        /** The ceiling's deepest cut in dB (0 when it never acted); nothing
            when no ceiling was applied. */
        std::optional<double> ceilingCutDb;

        /** What the output stage ran on: the chain's output, blended and
            matched; the chain's output itself when neither stage ran. */
        AudioBufferPtr stageInput;

        /** The matching curve at 100 % (flat when there is none), and its design
            when this make designed it against the reference. */
        MatchCurve curve;
        std::optional<MatchCurveDesign> design;
    };

    /** What the stages before the output stage take besides the chain's output:
        the job the chain ran (its source, selection and positions) and the
        reference, if any. */
    struct Sources
    {
        const MasteringInput* job = nullptr;
        ReferenceSlot::LoadedPtr reference;
    };

    /** The settings for the next deliverable; a make in progress starts over with
        them. The rate is ignored: B plays at the source's rate. The settings in
        use again change nothing. Message thread. */
    void setSettings (const OutputSettings& newSettings);
    OutputSettings getSettings() const;

    /** BLEND and AMOUNT for the next deliverable, as setSettings. Message thread. */
    void setMatching (const ReferenceMatching::Settings& newMatching);
    ReferenceMatching::Settings getMatching() const;

    /** Whether the deliverable would be made with another curve: AMOUNT is up and
        reference is not the one the kept curve was designed against. Any thread. */
    bool wantsNewCurve (const ReferenceSlot::LoadedPtr& reference) const;

    /** The matching curve at 100 % in use (flat when none). Any thread. */
    MatchCurve getCurve() const;

    /** Counts every setSettings call that changed the settings. Any thread. */
    int getRevision() const { return revision.load(); }

    /** Runs the stages over chainOutput, or hands chainOutput itself back when the
        settings leave it unchanged; target, when given, in place of the settings'
        own. Throws JobCancelled when progress is asked to stop (after interrupt()
        has woken a running stage). Job thread. */
    Outcome make (const AudioBufferPtr& chainOutput, double sampleRate, const Sources& sources,
                  const JobProgress& progress, const std::optional<LoudnessTarget>& target = {});

    /** Makes a running stage stop at its next block, to start over or, when
        progress asks, to end the job. Any thread. */
    void interrupt() { stopStage.store (true); }

    /** How far the stage has got with the deliverable being made, from 0 to 1:
        1 once it is made, less when a stop ended it early. Any thread. */
    float getStageProgress() const { return stageProgress.load(); }

private:
    /** The curve kept, and what it was designed from. Held weakly: a chain's
        output or reference that is gone is no longer the one in use, and the
        kept curve keeps neither alive. */
    struct KeptCurve
    {
        MatchCurve curve;
        std::weak_ptr<juce::AudioBuffer<float>> chainOutput;
        double blendPercent = 100.0;
        std::weak_ptr<const ReferenceSlot::Loaded> reference;
    };

    static OutputSettings leavingTheChainAlone();

    /** The matched master and the curve it took; the curve kept is updated. */
    ReferenceMatching::Result match (const AudioBufferPtr& chainOutput, const Sources& sources,
                                     const ReferenceMatching::Settings& matching);

    mutable std::mutex settingsMutex;
    // Until the owner says otherwise, B is the chain's output exactly.
    OutputSettings settings = leavingTheChainAlone();
    ReferenceMatching::Settings matchingSettings;
    KeptCurve kept;
    std::atomic<int> revision{0};
    std::atomic<bool> stopStage{false};
    std::atomic<float> stageProgress{0.0f};
};

} // namespace tarnwell

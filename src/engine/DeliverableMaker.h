#pragma once

#include "common/AudioBufferPtr.h"
#include "common/OutputSettings.h"
#include "passes/JobProgress.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace tarnwell
{

/** Makes B, the deliverable the user hears and sees, from the mastering chain's
    output: the output stage at the source's rate with the latest output
    settings. Settings may change while it works; it then starts over with the
    new ones, so what it hands back always matches the settings it names. */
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
    };

    /** The settings for the next deliverable; a make in progress starts over with
        them. The rate is ignored: B plays at the source's rate. The settings in
        use again change nothing. Message thread. */
    void setSettings (const OutputSettings& newSettings);
    OutputSettings getSettings() const;

    /** Counts every setSettings call that changed the settings. Any thread. */
    int getRevision() const { return revision.load(); }

    /** Runs the stage over chainOutput, or hands chainOutput itself back when the
        settings leave it unchanged; target, when given, in place of the settings'
        own. Throws JobCancelled when progress is asked to stop (after interrupt()
        has woken a running stage). Job thread. */
    Outcome make (const AudioBufferPtr& chainOutput, double sampleRate, const JobProgress& progress,
                  const std::optional<LoudnessTarget>& target = {});

    /** Makes a running stage stop at its next block, to start over or, when
        progress asks, to end the job. Any thread. */
    void interrupt() { stopStage.store (true); }

    /** How far the stage has got with the deliverable being made, from 0 to 1:
        1 once it is made, less when a stop ended it early. Any thread. */
    float getStageProgress() const { return stageProgress.load(); }

private:
    static OutputSettings leavingTheChainAlone();

    mutable std::mutex settingsMutex;
    // Until the owner says otherwise, B is the chain's output exactly.
    OutputSettings settings = leavingTheChainAlone();
    std::atomic<int> revision{0};
    std::atomic<bool> stopStage{false};
    std::atomic<float> stageProgress{0.0f};
};

} // namespace tarnwell

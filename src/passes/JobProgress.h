#pragma once

#include "common/SharedSlot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarnwell
{

/** Thrown inside a job that has been asked to stop, and caught where the job
    began: unwinding releases every buffer and stage object the job holds, and the
    helper threads of a stage are joined on the way, whichever of them saw it. */
struct JobCancelled
{
};

/** The progress of the running processing job. The processing thread writes it
    (its channel helper thread only moves the work counter and checks for a
    stop); the message thread reads it (the processing screen and the main
    scene's timer), so every field is an atomic word and the stage text is
    handed over as an immutable copy. */
class JobProgress final
{
public:
    JobProgress();

    std::atomic<int> stageCount{13};
    std::atomic<float> passProgress{0.0f};
    std::atomic<float> stageProgress{0.0f};
    std::atomic<int> stagesStarted{0};

    /** Stages of the job done before the work that counts stagesStarted began (a
        chain run counts its own from 0), which the job total adds: ASSIST's
        search before its processing. Processing thread. */
    std::atomic<int> stagesBefore{0};
    std::atomic<int> workCounter{0};

    /** Counts a new stage: stagesStarted + 1, both progress fields 0, the new text. Processing thread. */
    void beginStage (const juce::String& text);

    /** Processing thread. */
    void setStageText (const juce::String& text);

    /** A stable copy of the text, whatever the job does meanwhile. Any thread. */
    juce::String getStageText() const;

    /** The job total shown on the processing screen: min (1, (stagesBefore + stagesStarted + stageProgress)
     * / stageCount). */
    float getJobTotal() const;

    /** Starts a new job's bookkeeping; the work counter runs on. Processing thread. */
    void resetForJob (int newStageCount);

    /** Asks the running job to stop at its next check. Any thread. */
    void requestCancel() { cancelRequested.store (true); }

    /** Forgets a request made before the next job starts. Message thread, while no job runs. */
    void clearCancelRequest() { cancelRequested.store (false); }

    bool isCancelRequested() const { return cancelRequested.load(); }

    /** The flag itself, for work that polls a flag rather than calling throwIfCancelled. */
    const std::atomic<bool>* cancelFlag() const { return &cancelRequested; }

    /** Throws JobCancelled when the job has been asked to stop; called between
        blocks of work wherever a job runs. There too the resident part of a long
        track's buffers is kept bounded. Job threads. */
    void throwIfCancelled() const
    {
        if (cancelRequested.load (std::memory_order_relaxed))
            throw JobCancelled();
        boundTrackMemory();
    }

    /** If set, told every stage text as the job sets it, on the processing thread
        (the same text may come twice in a row): what the processing screen can
        show, for tests that follow it step by step. Set before the job starts. */
    std::function<void (const juce::String&)> onStageText;

private:
    static void boundTrackMemory();

    SharedSlot<const juce::String> stageText;
    std::atomic<bool> cancelRequested{false};
};

} // namespace tarnwell

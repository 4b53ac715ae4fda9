#pragma once

#include "common/SharedSlot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace tarnwell
{

/** The progress of the running processing job. The processing thread writes it;
    the message thread reads it (the processing screen and the main scene's timer),
    so every field is an atomic word and the stage text is handed over as an
    immutable copy. */
class JobProgress final
{
public:
    JobProgress();

    std::atomic<int> stageCount{13};
    std::atomic<float> passProgress{0.0f};
    std::atomic<float> stageProgress{0.0f};
    std::atomic<int> stagesStarted{0};
    std::atomic<int> workCounter{0};

    /** Counts a new stage: stagesStarted + 1, both progress fields 0, the new text. Processing thread. */
    void beginStage (const juce::String& text);

    /** Processing thread. */
    void setStageText (const juce::String& text);

    /** A stable copy of the text, whatever the job does meanwhile. Any thread. */
    juce::String getStageText() const;

    /** The job total shown on the processing screen: min (1, stageProgress / stageCount + stagesStarted /
     * stageCount). */
    float getJobTotal() const;

    /** Starts a new job's bookkeeping; the work counter runs on. Processing thread. */
    void resetForJob (int newStageCount);

private:
    SharedSlot<const juce::String> stageText;
};

} // namespace tarnwell

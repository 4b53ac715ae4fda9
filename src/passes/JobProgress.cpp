/*
 * Keeps the running job's progress in atomics that the processing thread writes and other threads
 * read. The stage text is swapped in whole as a shared immutable string, so a reader always copies
 * a complete value.
 */
#include "passes/JobProgress.h"

#include "passes/TrackMemory.h"

#include <algorithm>

namespace tarnwell
{

JobProgress::JobProgress()
    : stageText (std::make_shared<const juce::String>())
{
}

void JobProgress::beginStage (const juce::String& text)
{
    // Checked before counting, so a stopped job starts no new stage.
    throwIfCancelled();
    stagesStarted.fetch_add (1);
    stageProgress.store (0.0f);
    passProgress.store (0.0f);
    setStageText (text);
}

void JobProgress::setStageText (const juce::String& text)
{
    stageText.store (std::make_shared<const juce::String> (text));
    if (onStageText)
        onStageText (text);
}

juce::String JobProgress::getStageText() const
{
    return *stageText.load();
}

float JobProgress::getJobTotal() const
{
    const auto count = (float) stageCount.load();
    // Example: count 13, stagesBefore 1, stagesStarted 3, stageProgress 0.5 gives 4.5 / 13 ≈
    // 0.346. min caps the result at 1.
    return std::min (1.0f, stageProgress.load() / count +
                               (float) (stagesBefore.load() + stagesStarted.load()) / count);
}

void JobProgress::resetForJob (int newStageCount)
{
    // stageProgress is left for beginStage to zero.
    stageCount.store (newStageCount);
    passProgress.store (0.0f);
    stagesStarted.store (0);
    stagesBefore.store (0);
}

void JobProgress::boundTrackMemory()
{
    TrackMemory::boundResident();
}

} // namespace tarnwell

#pragma once

#include "passes/TrackMemory.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarnwell
{

/** Decides where the buffers of one track live. A track whose buffers fit the
    memory budget keeps them in memory, as fast as ever; a longer one gets a
    TrackMemory in the first folder that can hold their files and has the space
    for them (TMPDIR, else OUTPUT's folder; one on a file system kept in memory
    last), so that its resident memory stays bounded whatever its length.

    Two environment variables, read here only, let the tests take the long path on
    short tracks and see a full disk: TARNWELL_MEMORY_BUDGET_MB (the budget, in
    MiB) and TARNWELL_FREE_SPACE_MB (the free space every folder is taken to have). */
class TrackMemoryPlan final
{
public:
    /** What the track's buffers hold at most at once, in bytes: the source, the
        chain's result and its four working buffers of a channel each; or at the
        output rate the deliverable, the limiter's curves and the written file
        read back for the report. */
    static juce::int64 bytesNeeded (juce::int64 frames, int channels, double outputRateRatio);

    /** The budget for the buffers of one track in flight, in bytes. */
    static juce::int64 memoryBudget();

    struct Choice
    {
        /** Null when the track stays in memory. */
        std::unique_ptr<TrackMemory> memory;
        /** Why the track cannot be mastered here, or empty. */
        juce::String error;
    };

    static Choice choose (juce::int64 bytes, const juce::File& outputFolder);

    static constexpr juce::int64 defaultBudgetMiB = 768;

private:
    static juce::int64 freeBytes (const juce::File& folder);
};

} // namespace tarnwell

#pragma once

#include "passes/JobProgress.h"

#include <algorithm>
#include <functional>

namespace tarnwell
{

/** The progress of one pass of a stage over one channel's range. The fields the
    screen reads are published once per block of samples rather than per sample:
    the values are those the per-sample formulas give at the block's last sample,
    and the work counter moves on by the block's sample count.

    Only one thread shows its position (passProgress and the stage's own
    stageProgress formula); passes on other threads just move the work counter. */
class PassProgress final
{
public:
    /** stageProgressFor, if set, gives stageProgress for a passProgress value. */
    PassProgress (JobProgress& progress, int numSamples, bool showsPosition,
                  std::function<float (float)> stageProgressFor = {});

    static constexpr int blockLength = 4096;

    /** Calls perSample (i) for start <= i < end, ascending. Processing thread or its channel helper thread.
     */
    template <typename PerSample>
    void runForward (int start, int end, PerSample&& perSample)
    {
        for (int blockStart = start; blockStart < end;)
        {
            const int blockEnd = end - blockStart > blockLength ? blockStart + blockLength : end;
            for (int i = blockStart; i < blockEnd; ++i)
                perSample (i);

            advance (blockEnd - 1, blockEnd - blockStart);
            blockStart = blockEnd;
        }
    }

    /** Calls perSample (i) for end > i >= start, descending. Processing thread or its channel helper thread.
     */
    template <typename PerSample>
    void runBackward (int start, int end, PerSample&& perSample)
    {
        for (int blockEnd = end; blockEnd > start;)
        {
            const int blockStart = blockEnd - start > blockLength ? blockEnd - blockLength : start;
            for (int i = blockEnd - 1; i >= blockStart; --i)
                perSample (i);

            advance (blockStart, blockEnd - blockStart);
            blockEnd = blockStart;
        }
    }

    /** After count samples, the last of them at index; throws JobCancelled when the
        job has been asked to stop. Processing thread or its channel helper thread. */
    void advance (int index, int count);

    /** passProgress for a sample index: index / N, in single precision. */
    float positionOf (int index) const { return (float) index / (float) numSamples; }

private:
    JobProgress& progress;
    int numSamples;
    bool showsPosition;
    std::function<float (float)> stageProgressFor;
};

} // namespace tarnwell

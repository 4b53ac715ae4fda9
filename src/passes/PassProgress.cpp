/*
 * Publishes a pass's progress once per block: it checks for a stop, adds the block's samples to
 * the work counter, and, only on the thread that shows its position, stores passProgress and the
 * stage formula's value.
 */
#include "passes/PassProgress.h"

namespace tarnwell
{

PassProgress::PassProgress (JobProgress& p, int n, bool shows, std::function<float (float)> formula)
    : progress (p)
    , numSamples (n)
    , showsPosition (shows)
    , stageProgressFor (std::move (formula))
{
}

void PassProgress::advance (int index, int count)
{
    progress.throwIfCancelled();
    progress.workCounter.fetch_add (count);

    if (!showsPosition)
        return;

    const float position = positionOf (index);
    progress.passProgress.store (position);
    if (stageProgressFor)
        progress.stageProgress.store (stageProgressFor (position));
}

} // namespace tarnwell

/*
 * Seqlock over three atomics: store makes the version odd, writes the fields, then makes it even
 * again; load keeps its copy only when the version was even and unchanged across the copy.
 */
#include "playback/SharedLoopRange.h"

namespace tarnwell
{

void SharedLoopRange::store (const LoopRange& range)
{
    // An odd version marks a write in progress.
    const auto before = version.load (std::memory_order_relaxed);
    version.store (before + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    enabled.store (range.enabled, std::memory_order_relaxed);
    start.store (range.start, std::memory_order_relaxed);
    end.store (range.end, std::memory_order_relaxed);

    version.store (before + 2, std::memory_order_release);
}

LoopRange SharedLoopRange::load() const
{
    for (;;)
    {
        const auto before = version.load (std::memory_order_acquire);

        LoopRange range;
        range.enabled = enabled.load (std::memory_order_relaxed);
        range.start = start.load (std::memory_order_relaxed);
        range.end = end.load (std::memory_order_relaxed);

        // This fence orders the field reads before the recheck, so any write that overlapped the
        // copy shows up as a changed version.
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) == 0 && version.load (std::memory_order_relaxed) == before)
            return range;
    }
}

} // namespace tarnwell

/*
 * Packs a change count and the newest state into one atomic word, so the poller detects changes by
 * comparing whole words.
 */
#include "engine/JobStatePoll.h"

namespace tarnwell
{

void JobStatePoll::publish (ProcessorState newState)
{
    // The count moves up by one above the low byte; a single publisher is assumed.
    const auto count = (stateChanges.load() >> stateBits) + 1;
    stateChanges.store ((count << stateBits) | (std::uint64_t) newState);
}

bool JobStatePoll::hasStateChanged()
{
    const auto current = stateChanges.load();
    const bool changed = current != lastSeenStateChanges;
    lastSeenStateChanges = current;
    lastSeenState = (ProcessorState) (current & ((1u << stateBits) - 1));
    return changed;
}

bool JobStatePoll::hasProgressed (int workCounter)
{
    const bool changed = workCounter != lastSeenWorkCounter;
    lastSeenWorkCounter = workCounter;
    return changed;
}

} // namespace tarnwell

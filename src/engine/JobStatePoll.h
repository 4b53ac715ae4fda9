#pragma once

#include "engine/ProcessorState.h"

#include <atomic>
#include <cstdint>

namespace tarnwell
{

/** What the message thread's timer polls of the jobs: the state changes a worker
    publishes and the work counter it moves, each reported once per change since
    the previous poll, without locks. */
class JobStatePoll final
{
public:
    /** Records one more state change. Only the thread that runs or starts the one job. */
    void publish (ProcessorState newState);

    /** Whether a change was published since the previous call, counting every change:
        a job that starts and ends between two calls is reported too, though the
        state is the same as before it. Message thread. */
    bool hasStateChanged();

    /** The state as the last hasStateChanged call saw it. Message thread. */
    ProcessorState getSeenState() const { return lastSeenState; }

    /** Whether workCounter differs from its value at the previous call. Message thread. */
    bool hasProgressed (int workCounter);

private:
    // Every state change, counted, with the new state in the low byte: one word, so
    // that a poll sees the count and the state of the same change.
    static constexpr int stateBits = 8;
    std::atomic<std::uint64_t> stateChanges{0};
    std::uint64_t lastSeenStateChanges = 0;
    ProcessorState lastSeenState = ProcessorState::Empty;
    int lastSeenWorkCounter = 0;
};

} // namespace tarnwell

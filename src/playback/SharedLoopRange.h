#pragma once

#include "playback/LoopRange.h"

#include <atomic>
#include <cstdint>

namespace tarnwell
{

/** A LoopRange written by the message thread and read whole by the audio thread,
    without a lock: the reader retries in the rare case that it met a write in
    progress, so it never mixes the start of one range with the end of another. */
class SharedLoopRange final
{
public:
    /** Message thread (the only writer). */
    void store (const LoopRange& range);

    /** Any thread; never blocks. */
    LoopRange load() const;

private:
    std::atomic<std::uint32_t> version{0};
    std::atomic<bool> enabled{false};
    std::atomic<double> start{0.0};
    std::atomic<double> end{0.0};
};

} // namespace tarnwell

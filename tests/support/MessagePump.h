#pragma once

#include <functional>

namespace tarnwell::test
{

/** Delivers the message thread's pending messages (asynchronous notifications,
    callAsync, timer ticks) for about milliseconds, or until done returns true.
    Returns whether done became true. Call from the test's (message) thread. */
bool pumpMessages (int milliseconds, const std::function<bool()>& done = {});

} // namespace tarnwell::test

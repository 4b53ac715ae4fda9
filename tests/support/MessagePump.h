#pragma once

#include <functional>

namespace tarnwell::test
{

/** Delivers the message thread's pending messages (asynchronous notifications,
    callAsync, timer ticks) for about milliseconds, or until done returns true.
    Returns whether done became true. Call from the test's (message) thread. */
bool pumpMessages (int milliseconds, const std::function<bool()>& done = {});

/** Delivers the messages posted so far, without waiting for more. A few widgets
    (a text editor's Return key) post a message rather than act at once. */
void deliverPostedMessages();

} // namespace tarnwell::test

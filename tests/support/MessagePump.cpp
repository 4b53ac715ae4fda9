#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace juce
{
// JUCE's own dispatcher of one message from the system queue; tests run without
// modal loops, so they drive the queue with it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tarnwell::test
{

bool pumpMessages (int milliseconds, const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done && done())
            return true;

        if (!juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return done && done();
}

void deliverPostedMessages()
{
    // Bounded, so that a message that posts itself again cannot hold the test.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

} // namespace tarnwell::test

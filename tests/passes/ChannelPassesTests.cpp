// The channel passes' threads: one helper beside the calling thread, none while
// a job is held to one thread, and the helper's lines carry the caller's prefix.

#include "common/DiagnosticLog.h"
#include "passes/ChannelPasses.h"
#include "support/DiagnosticCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace tarnwell
{

TEST (ChannelPasses, UseAHelperUnlessHeldToTheCallingThread)
{
    // Runs once with forEachChannel free to use its helper, and once with a CallingThreadOnly
    // alive, which holds the work to the calling thread until the optional is destroyed at the end
    // of the iteration.
    for (const bool heldToOneThread : {false, true})
    {
        SCOPED_TRACE (heldToOneThread ? "held to one thread" : "with a helper");
        std::optional<ChannelPasses::CallingThreadOnly> oneThread;
        if (heldToOneThread)
            oneThread.emplace();

        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::set<int> channels;
        ChannelPasses::forEachChannel (4,
                                       [&] (int ch, bool)
                                       {
                                           // Callbacks for different channels may run at the same
                                           // time, so the lock guards both sets.
                                           const std::scoped_lock lock (mutex);
                                           threads.insert (std::this_thread::get_id());
                                           channels.insert (ch);
                                       });

        EXPECT_EQ (channels, (std::set<int>{0, 1, 2, 3}));
        // Each of the four channels must be visited. With a helper, the number of distinct threads
        // must equal threadsUsed; held to one thread, it must be exactly one, the caller's own.
        EXPECT_EQ ((int) threads.size(), heldToOneThread ? 1 : ChannelPasses::threadsUsed);
        if (heldToOneThread)
        {
            EXPECT_EQ (*threads.begin(), std::this_thread::get_id());
        }
    }
}

TEST (ChannelPasses, HelperLinesCarryTheCallersPrefix)
{
    const test::DiagnosticCapture capture;
    {
        const DiagnosticLog::ScopedPrefix prefix ("song.wav: ");
        // Two channels give the helper thread one to run, and its log line must still carry the
        // prefix set on the calling thread.
        ChannelPasses::forEachChannel (2, [] (int ch, bool) { DiagnosticLog::line ("channel ", ch); });
    }
    DiagnosticLog::line ("after");

    EXPECT_TRUE (capture.contains ("song.wav: channel 0"));
    EXPECT_TRUE (capture.contains ("song.wav: channel 1"));
    EXPECT_TRUE (capture.contains ("after")) << "the prefix ends with its scope";
}

} // namespace tarnwell

/*
 * Keeps a fixed table of paths being written, so that a SIGTERM or SIGINT handler can unlink them
 * before the process ends. Entries claim and free slots by atomic state changes, and the handler
 * reads the same table without locks.
 */
#include "audiofiles/UnfinishedFiles.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace tarnwell
{

namespace
{
    enum SlotState
    {
        free,
        // removeAll skips a slot that is being filled, so a half-copied path is never unlinked.
        filling,
        registered
    };

    /** A fixed table, so that a signal handler can read it without locks or allocation. */
    struct Slot
    {
        std::atomic<int> state{free};
        std::array<char, 4096> path{};
    };

    std::array<Slot, UnfinishedFiles::capacity> slots;

    void onTermination (int signal)
    {
        UnfinishedFiles::removeAll();
        std::signal (signal, SIG_DFL);
        // Delivered once this handler returns, with the signal's own ending.
        std::raise (signal);
    }
} // namespace

UnfinishedFiles::Entry::Entry (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    // A path that does not fit with its terminating zero goes unregistered, and slot stays -1.
    if (std::strlen (path) >= std::tuple_size_v<decltype (Slot::path)>)
        return;

    for (int i = 0; i < capacity; ++i)
    {
        auto expected = (int) free;
        // Only the thread whose exchange turns free into filling owns the slot, so two entries
        // never share one.
        if (slots[(size_t) i].state.compare_exchange_strong (expected, filling))
        {
            std::strcpy (slots[(size_t) i].path.data(), path);
            slots[(size_t) i].state.store (registered);
            slot = i;
            return;
        }
    }
}

UnfinishedFiles::Entry::~Entry()
{
    if (slot >= 0)
        slots[(size_t) slot].state.store (free);
}

void UnfinishedFiles::removeOnTermination()
{
    struct sigaction action
    {
    };
    action.sa_handler = onTermination;
    sigemptyset (&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT})
        sigaction (signal, &action, nullptr);
}

void UnfinishedFiles::removeAll() noexcept
{
    for (auto& slot : slots)
        if (slot.state.load() == registered)
            unlink (slot.path.data());
}

} // namespace tarnwell

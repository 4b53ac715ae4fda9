#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The files being written (a master's temporary file before it replaces its
    target) that a process ended by SIGTERM or SIGINT must not leave behind.
    A program that wants them removed asks once with removeOnTermination; the
    writers register their files whatever the program. */
class UnfinishedFiles final
{
public:
    /** Registers file for its lifetime. Any thread. */
    class Entry final
    {
    public:
        explicit Entry (const juce::File& file);
        ~Entry();

        Entry (const Entry&) = delete;
        Entry& operator= (const Entry&) = delete;

    private:
        int slot = -1;
    };

    /** From now on SIGTERM and SIGINT remove the registered files, then end
        the process as the signal would have. */
    static void removeOnTermination();

    /** Removes the registered files; safe in a signal handler. */
    static void removeAll() noexcept;

    /** How many files can be registered at once; more go unregistered. */
    static constexpr int capacity = 64;
};

} // namespace tarnwell

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** The memory the system can give a new job without swapping: MemAvailable of
    /proc/meminfo, the kernel's own estimate of free memory plus the caches and
    reclaimable memory it can drop. */
class AvailableMemory final
{
public:
    /** The available bytes now, or the figure a ScopedOverride set; nothing
        when the system does not say. Any thread. */
    static std::optional<juce::int64> bytes();

    /** MemAvailable of a /proc/meminfo text, in bytes. */
    static std::optional<juce::int64> fromMeminfo (const juce::String& text);

    /** Makes bytes() answer available while it exists, so that tests can run
        out of memory on any machine. */
    class ScopedOverride final
    {
    public:
        explicit ScopedOverride (juce::int64 available);
        ~ScopedOverride();

    private:
        juce::int64 previous;
    };
};

} // namespace tarnwell

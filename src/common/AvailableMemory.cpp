/*
 * Reads MemAvailable from /proc/meminfo unless a process-wide atomic slot holds an override.
 * ScopedOverride swaps its figure into that slot and puts back the figure it replaced when
 * destroyed, so nested overrides unwind in reverse order.
 */
#include "common/AvailableMemory.h"

#include <atomic>

namespace tarnwell
{

namespace
{
    // −1 in the slot means no override, and bytes() then reads the file.
    constexpr juce::int64 noOverride = -1;

    std::atomic<juce::int64>& overrideSlot()
    {
        static std::atomic<juce::int64> slot{noOverride};
        return slot;
    }
} // namespace

std::optional<juce::int64> AvailableMemory::fromMeminfo (const juce::String& text)
{
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (!line.startsWith ("MemAvailable:"))
            continue;
        const auto figures = line.fromFirstOccurrenceOf (":", false, false).trim();
        // Only digits, spaces and "kB" may follow the colon. "MemAvailable:   8000 kB" gives 8000
        // × 1024 = 8192000 bytes, and the first MemAvailable line alone decides the result.
        if (!figures.endsWith ("kB") || !figures.containsOnly ("0123456789 kB"))
            return std::nullopt;
        return figures.getLargeIntValue() * 1024;
    }
    return std::nullopt;
}

std::optional<juce::int64> AvailableMemory::bytes()
{
    if (const auto set = overrideSlot().load(); set != noOverride)
        return set;
    return fromMeminfo (juce::File ("/proc/meminfo").loadFileAsString());
}

AvailableMemory::ScopedOverride::ScopedOverride (juce::int64 available)
    : previous (overrideSlot().exchange (available))
{
}

AvailableMemory::ScopedOverride::~ScopedOverride()
{
    overrideSlot().store (previous);
}

} // namespace tarnwell

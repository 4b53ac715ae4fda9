#pragma once

#include <juce_core/juce_core.h>

#include <compare>
#include <optional>

namespace tarnwell
{

/** The files that paths given on the command line name, as the system opens
    them, and whether two of them are one file. */
class CommandLinePaths final
{
public:
    /** The file the system opens for argument: the folder part resolved by the
        system (links followed), relative to the working folder, and the name
        kept as it is. Nothing else is read into it: no "~", no variables. */
    static juce::Result resolve (const juce::String& argument, juce::File& file);

    /** Whether a and b are the same file however they are reached: the same
        resolved path, or, for files that exist, the same device and inode (a
        link or a hard link). */
    static bool sameFile (const juce::File& a, const juce::File& b);

    /** Whether the argument that names an existing file and another argument
        name the same file (an OUTPUT that would replace an INPUT, say). */
    static bool nameSameFile (const juce::String& existing, const juce::String& other);

    /** The device and inode of an existing file, for comparing many files at once. */
    struct Identity
    {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        auto operator<=> (const Identity&) const = default;
    };

    /** Nothing when file does not exist. */
    static std::optional<Identity> identityOf (const juce::File& file);
};

} // namespace tarnwell

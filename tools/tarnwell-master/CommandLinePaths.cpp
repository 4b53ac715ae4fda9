/*
 * Turns command-line path arguments into files and tells whether two of them are one file. resolve
 * splits an argument at its last slash, lets realpath resolve the folder part and keeps the name
 * as typed. sameFile compares paths first and then falls back to the device and inode that
 * identityOf reads with stat. nameSameFile chains the two.
 */
#include "CommandLinePaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace tarnwell
{

juce::Result CommandLinePaths::resolve (const juce::String& argument, juce::File& file)
{
    // Examples: "music/a.wav" gives folder "music" and name "a.wav"; "a.wav" gives "." and
    // "a.wav"; "/a.wav" gives "/" and "a.wav".
    const auto slash = argument.lastIndexOfChar ('/');
    const auto folderPart = slash < 0    ? juce::String (".")
                            : slash == 0 ? juce::String ("/")
                                         : argument.substring (0, slash);
    const auto name = argument.substring (slash + 1);

    char resolved[PATH_MAX];
    if (realpath (folderPart.toRawUTF8(), resolved) == nullptr)
        return juce::Result::fail (std::strerror (errno));

    const auto folder = juce::String::fromUTF8 (resolved);
    if (!juce::File (folder).isDirectory())
        return juce::Result::fail (std::strerror (ENOTDIR));

    // Empty, "." and ".." go through getChildFile rather than being appended as text; otherwise
    // the trim stops the root from doubling its slash, so "/" with "a.wav" becomes "/a.wav", not
    // "//a.wav".
    if (name.isEmpty() || name == "." || name == "..")
        file = juce::File (folder).getChildFile (name);
    else
        file = juce::File (folder.trimCharactersAtEnd ("/") + "/" + name);
    return juce::Result::ok();
}

std::optional<CommandLinePaths::Identity> CommandLinePaths::identityOf (const juce::File& file)
{
    struct stat status
    {
    };
    if (stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return std::nullopt;
    return Identity{(unsigned long long) status.st_dev, (unsigned long long) status.st_ino};
}

bool CommandLinePaths::sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    // The files, not their names: a link or another spelling of the path reaches the same one.
    const auto first = identityOf (a);
    // When a cannot be stat'ed the answer is false, even if b is missing too, so two absent files
    // with different paths never match.
    return first.has_value() && first == identityOf (b);
}

bool CommandLinePaths::nameSameFile (const juce::String& existing, const juce::String& other)
{
    juce::File first;
    juce::File second;
    return resolve (existing, first).wasOk() && resolve (other, second).wasOk() && first.existsAsFile() &&
           sameFile (first, second);
}

} // namespace tarnwell

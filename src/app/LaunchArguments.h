#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** What the application was started with: a file to open (as a path, relative to
    the working folder, or a file:// address, as file managers pass them), or a
    request for the version or the usage. */
class LaunchArguments final
{
public:
    LaunchArguments (const juce::StringArray& arguments, const juce::File& workingFolder);

    static juce::String usage();

    bool wantsVersion = false;
    bool wantsHelp = false;

    /** Why the arguments cannot be used, or empty. */
    juce::String error;

    /** The first file named; the application opens only one at a time, as with a drop. */
    std::optional<juce::File> fileToOpen;

private:
    void takeFile (const juce::String& argument, const juce::File& workingFolder);
};

} // namespace tarnwell

/*
 * Reads the command line in order: options set flags or an error, and any other argument is taken
 * as a file to open.
 */
#include "app/LaunchArguments.h"

namespace tarnwell
{

LaunchArguments::LaunchArguments (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    bool optionsEnded = false;

    for (const auto& argument : arguments)
    {
        // A lone "-", and every argument after "--", counts as a file even if it starts with a
        // dash; of several unknown options, only the first is reported in error.
        if (optionsEnded || !argument.startsWithChar ('-') || argument == "-")
            takeFile (argument, workingFolder);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "--version")
            wantsVersion = true;
        else if (argument == "--help" || argument == "-h")
            wantsHelp = true;
        else if (error.isEmpty())
            error = "unknown option " + argument + " (see --help)";
    }
}

void LaunchArguments::takeFile (const juce::String& argument, const juce::File& workingFolder)
{
    // Only the first non-empty file argument is kept, and later ones are ignored.
    if (fileToOpen.has_value() || argument.isEmpty())
        return;

    if (argument.startsWithIgnoreCase ("file://"))
        fileToOpen = juce::URL (argument).getLocalFile();
    else
        fileToOpen = workingFolder.getChildFile (argument);
}

juce::String LaunchArguments::usage()
{
    return "Usage: Tarnwell [FILE]\n"
           "\n"
           "Opens the audio mastering window. With FILE (an audio file), loads it as dropping\n"
           "it on the window would; when Tarnwell already runs for this user, the\n"
           "running window opens FILE instead and this start ends at once.\n"
           "\n"
           "Options:\n"
           "  --version  print the version number and exit\n"
           "  --help     print this help and exit\n";
}

} // namespace tarnwell

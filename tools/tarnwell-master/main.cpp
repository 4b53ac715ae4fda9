#include "BatchMaster.h"
#include "CommandLineOptions.h"
#include "ExitStatus.h"
#include "TarnwellVersion.h"
#include "audiofiles/UnfinishedFiles.h"

#include <iostream>

namespace
{
/** --version before any "--" answers at once, whatever else is given. */
bool asksForVersion (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (argument == "--")
            return false;
        if (argument == "--version")
            return true;
    }
    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    using namespace tarnwell;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (asksForVersion (arguments))
    {
        std::cout << "tarnwell-master " << versionNumber << std::endl;
        return success;
    }

    CommandLineOptions options;
    if (const auto parsed = options.parse (arguments); parsed.failed())
    {
        std::cerr << "tarnwell-master: " << parsed.getErrorMessage() << std::endl;
        return usageError;
    }

    if (options.help)
    {
        std::cout << CommandLineOptions::usage();
        return success;
    }

    // A master's temporary file goes with a run that is ended; the long path's
    // files are unlinked from the start.
    UnfinishedFiles::removeOnTermination();
    return BatchMaster (options).run();
}

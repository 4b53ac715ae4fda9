/*
 * Starts the program from its command line. Wrong arguments, help and version are answered on the
 * console, and a named file may be passed to an already running instance over a local socket; any
 * of these ends the start with no window. Otherwise the main window is built, then the file opener
 * and the hand-over listener that feeds files from later starts into it, and the named file is
 * opened last. Shutdown destroys them in reverse order, so the listener, whose callback uses both
 * the window and the opener, goes first.
 */
#include "app/TarnwellApplication.h"

#include "TarnwellVersion.h"
#include "app/LaunchArguments.h"
#include "common/DiagnosticLog.h"
#include "common/MasteringParameters.h"

#include <iostream>

namespace tarnwell
{

namespace
{
    // The exit status a start with unusable arguments ends with.
    constexpr int wrongArgumentsStatus = 2;
}

const juce::String TarnwellApplication::getApplicationVersion()
{
    return versionNumber;
}

void TarnwellApplication::initialise (const juce::String&)
{
    const LaunchArguments arguments (getCommandLineParameterArray(),
                                     juce::File::getCurrentWorkingDirectory());
    // The socket file comes from the default data folder, so every start using that folder finds
    // the same file.
    const auto socketFile = FileHandOver::socketFileFor (PresetLibrary::defaultApplicationDataFolder());

    // The return value set inside stays as the exit status that quit() ends with.
    if (answeredWithoutWindow (arguments, socketFile))
    {
        quit();
        return;
    }

    storeMasteringParameters (startupParameterValues);
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    // Listening starts only once the window exists, because the callback raises the window and
    // opens files in its scene.
    acceptHandedOverFiles (socketFile);
    DiagnosticLog::line ("App initialized");

    // The command-line file goes through the opener like a handed-over one, so it waits while a
    // job runs.
    if (arguments.fileToOpen.has_value())
        fileOpener->open (*arguments.fileToOpen);
}

bool TarnwellApplication::answeredWithoutWindow (const LaunchArguments& arguments,
                                                 const juce::File& socketFile)
{
    if (arguments.error.isNotEmpty())
    {
        std::cerr << "Tarnwell: " << arguments.error << std::endl;
        setApplicationReturnValue (wrongArgumentsStatus);
        return true;
    }

    if (arguments.wantsHelp)
    {
        std::cout << LaunchArguments::usage() << std::flush;
        return true;
    }

    if (arguments.wantsVersion)
    {
        std::cout << getApplicationName() << " " << versionNumber << std::endl;
        return true;
    }

    // When the hand-over does not succeed, this start goes on to open its own window.
    if (arguments.fileToOpen.has_value() && FileHandOver::send (socketFile, *arguments.fileToOpen))
    {
        DiagnosticLog::line ("Handed to the running window: ", arguments.fileToOpen->getFullPathName());
        return true;
    }
    return false;
}

void TarnwellApplication::acceptHandedOverFiles (const juce::File& socketFile)
{
    auto& content = mainWindow->getContent();
    fileOpener = std::make_unique<PendingFileOpener> (content.getProcessor(), content.getMainScene());
    handOver = std::make_unique<FileHandOver> (socketFile,
                                               [this] (const juce::File& file)
                                               {
                                                   // The window is raised before the file is opened or
                                                   // left waiting.
                                                   mainWindow->toFront (true);
                                                   fileOpener->open (file);
                                               });
}

void TarnwellApplication::shutdown()
{
    handOver.reset();
    fileOpener.reset();
    mainWindow.reset();
}

} // namespace tarnwell

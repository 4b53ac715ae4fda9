#pragma once

#include "app/FileHandOver.h"
#include "app/LaunchArguments.h"
#include "app/MainWindow.h"
#include "app/PendingFileOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwell
{

class TarnwellApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tarnwell"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }

private:
    /** Answers --version, --help and wrong arguments, or hands the file to a running
        instance; returns whether that ended this start. */
    bool answeredWithoutWindow (const LaunchArguments& arguments, const juce::File& socketFile);
    void acceptHandedOverFiles (const juce::File& socketFile);

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<PendingFileOpener> fileOpener;
    std::unique_ptr<FileHandOver> handOver;
};

} // namespace tarnwell

#pragma once

#include "CommandLineOptions.h"
#include "LoudnessReport.h"
#include "ProgressBar.h"
#include "dsp/Processor.h"
#include "presets/PresetLibrary.h"

#include <optional>

namespace tarnwell
{

/** One run of tarnwell-master: reads the presets like the application, loads the
    input, runs the processing job with the chosen settings, writes the result
    through the application's export and reports on it. */
class BatchMaster final
{
public:
    enum ExitStatus
    {
        success = 0,
        failure = 1,
        usageError = 2
    };

    /** Diagnostic lines go to standard error with --verbose and nowhere otherwise,
        so that standard output carries only what was asked for. */
    BatchMaster (const CommandLineOptions& options, ProgressBar& console);
    ~BatchMaster();

    /** Returns the process's exit status; every failure has printed its one line. */
    int run();

private:
    int listPresets();
    std::optional<ParameterValues> chooseParameters() const;
    juce::Result findInput();
    juce::Result findOutput();
    bool outputIsInput() const;
    juce::Result loadSource();
    juce::Result processSource (const ParameterValues& parameters);
    void printReport();
    int fail (ExitStatus status, const juce::String& message);

    const CommandLineOptions& options;
    ProgressBar& console;
    PresetLibrary presets;
    Processor processor;
    juce::File inputFile;
    juce::File outputFile;
    LoudnessReport report;
};

} // namespace tarnwell

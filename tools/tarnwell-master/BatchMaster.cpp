#include "BatchMaster.h"

#include "CommandLinePaths.h"
#include "ConsoleDiagnostics.h"
#include "ProgressBar.h"
#include "SetMaster.h"
#include "TrackMaster.h"
#include "passes/ChannelPasses.h"

#include <iostream>

namespace tarnwell
{

namespace
{
    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }

    /** The one-file form's bar follows the processing job. */
    class BarWatcher final : public TrackMaster::Watcher
    {
    public:
        explicit BarWatcher (ProgressBar& b)
            : bar (b)
        {
        }

        void processingStarted (const JobProgress& progress) override { bar.start (progress); }
        void processingEnded() override { bar.stop(); }

    private:
        ProgressBar& bar;
    };

    /** Whether OUTPUT names INPUT's file: both resolved, compared as files. */
    bool outputIsInput (const juce::String& inputArgument, const juce::String& outputArgument)
    {
        juce::File input;
        juce::File output;
        return CommandLinePaths::resolve (inputArgument, input).wasOk() &&
               CommandLinePaths::resolve (outputArgument, output).wasOk() && input.existsAsFile() &&
               CommandLinePaths::sameFile (input, output);
    }
} // namespace

BatchMaster::BatchMaster (const CommandLineOptions& opts)
    : options (opts)
{
}

int BatchMaster::run()
{
    // Read like the application at start-up, which writes the factory file on first use.
    {
        const ConsoleDiagnostics diagnostics (options.verbose, ConsoleDiagnostics::writeToStandardError);
        presets.load (PresetLibrary::defaultApplicationDataFolder());
    }

    if (options.listPresets)
        return listPresets();

    const auto parameters = chooseParameters();
    if (!parameters.has_value())
        return fail (usageError, "unknown preset " + quoted (*options.presetName) + " (see --list-presets)");

    // Every job of the run reads them once at its start.
    storeMasteringParameters (*parameters);

    if (options.mastersASet())
    {
        if (const auto refused = loadReference())
            return *refused;
        return SetMaster (options, reference.has_value() ? &*reference : nullptr).run();
    }
    return masterOneFile();
}

std::optional<int> BatchMaster::loadReference()
{
    if (!options.referencePath.has_value())
        return std::nullopt;

    reference.emplace();
    if (const auto loaded = reference->load (*options.referencePath); loaded.failed())
        return fail (failure, loaded.getErrorMessage());
    if (options.assist && !reference->getAnalysis().hasBalance())
        return fail (failure, "REFERENCE " + quoted (*options.referencePath) +
                                  " holds no sound to aim at (silent, or shorter than 0.4 s)");
    return std::nullopt;
}

int BatchMaster::masterOneFile()
{
    const auto& inputArgument = options.inputPaths[0];
    if (outputIsInput (inputArgument, options.outputPath))
        return fail (usageError, "OUTPUT " + quoted (options.outputPath) + " is the same file as INPUT " +
                                     quoted (inputArgument) + "; the source is never replaced");

    if (options.referencePath.has_value() && outputIsInput (*options.referencePath, options.outputPath))
        return fail (usageError, "OUTPUT " + quoted (options.outputPath) + " is the same file as REFERENCE " +
                                     quoted (*options.referencePath) + "; the reference is never replaced");
    if (const auto refused = loadReference())
        return *refused;

    ProgressBar console (!options.quiet && ProgressBar::standardErrorIsTerminal());
    const ConsoleDiagnostics diagnostics (options.verbose,
                                          [&console] (const std::string& line) { console.writeLine (line); });

    std::optional<ChannelPasses::CallingThreadOnly> oneThread;
    if (options.jobs < ChannelPasses::threadsUsed)
        oneThread.emplace();

    BarWatcher watcher (console);
    const auto outcome = TrackMaster (options, options.output, reference.has_value() ? &*reference : nullptr)
                             .master (inputArgument, options.outputPath, watcher);
    if (outcome.failed())
    {
        console.writeLine ("tarnwell-master: " + outcome.error.toStdString());
        return failure;
    }

    if (options.report)
        std::cout << (options.json ? outcome.report.toJson() : outcome.report.toTable());
    else if (outcome.report.assist.has_value())
        std::cout << outcome.report.assist->setArguments() << "\n";
    std::cout.flush();
    return success;
}

int BatchMaster::listPresets()
{
    for (int i = 0; i < presets.size(); ++i)
        std::cout << presets.get (i)->name << "\n";
    std::cout.flush();
    return success;
}

std::optional<ParameterValues> BatchMaster::chooseParameters() const
{
    const Preset* chosen = nullptr;

    if (options.presetName.has_value())
    {
        for (int i = 0; i < presets.size() && chosen == nullptr; ++i)
            if (presets.get (i)->name == *options.presetName)
                chosen = presets.get (i);

        if (chosen == nullptr)
            return std::nullopt;
    }
    else
    {
        chosen = presets.get (0);
    }

    // With no presets at all the application keeps the knobs' start-up positions.
    auto values = startupParameterValues;

    // Applied as the application's knobs apply a preset: clamped to their range.
    if (chosen != nullptr)
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = juce::jlimit (0.0f, 1.0f, chosen->values[i]);

    for (const auto& [index, value] : options.settings)
        values[(size_t) index] = value;

    return values;
}

int BatchMaster::fail (ExitStatus status, const juce::String& message)
{
    std::cerr << "tarnwell-master: " << message << std::endl;
    return status;
}

} // namespace tarnwell

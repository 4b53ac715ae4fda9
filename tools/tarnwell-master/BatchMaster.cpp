/*
 * Carries out one run of the command-line tool. It loads the presets, then hands the work to one
 * of five paths: listing the presets, reading a recipe, rebuilding a master, mastering a set or
 * mastering one file. It turns each outcome into an exit status and prints one line per failure.
 * The mastering parameters are stored once before any job starts. The reference track is loaded
 * into a member optional that both the set path and the one-file path pass on as a pointer, or as
 * null without --reference.
 */
#include "BatchMaster.h"

#include "CommandLinePaths.h"
#include "ConsoleDiagnostics.h"
#include "ProgressBar.h"
#include "RebuildMaster.h"
#include "RecipeCommand.h"
#include "SetMaster.h"
#include "passes/ChannelPasses.h"

#include <iostream>

namespace tarnwell
{

namespace
{
    // Wraps a path in double quotes for messages, so that names with spaces stay readable, e.g.
    // "my song.wav".
    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }

    /** The one-file form's bar follows the whole run, from the load to the written file. */
    class BarWatcher final : public TrackMaster::Watcher
    {
    public:
        explicit BarWatcher (ProgressBar& b)
            : bar (b)
        {
        }

        // TrackMaster calls these around its run; the bar is drawn only between them.
        void runStarted (const RunProgress& run) override { bar.start (run); }
        void runEnded() override { bar.stop(); }

    private:
        ProgressBar& bar;
    };
} // namespace

BatchMaster::BatchMaster (const CommandLineOptions& opts)
    : options (opts)
{
}

int BatchMaster::run()
{
    // Read like the application at start-up, which writes the factory file on first use.
    {
        // This diagnostics object lives only inside the braces. Messages from loading the presets
        // go to standard error, and each later path then sets up its own diagnostics.
        const ConsoleDiagnostics diagnostics (options.verbose, ConsoleDiagnostics::writeToStandardError);
        presets.load (PresetLibrary::defaultApplicationDataFolder());
    }

    if (options.listPresets)
        return listPresets();
    if (options.recipePath.has_value())
    {
        const ConsoleDiagnostics diagnostics (options.verbose, ConsoleDiagnostics::writeToStandardError);
        return RecipeCommand (options, presets).run();
    }
    if (options.rebuild)
        return rebuildMaster();

    // Gives the first preset when no name was given, and null when the named preset does not exist
    // or the library is empty.
    const auto* preset = choosePreset();
    // Only a named preset that was not found is an error. No name with an empty library falls
    // through and keeps the start-up positions.
    if (options.presetName.has_value() && preset == nullptr)
        return fail (usageError, "unknown preset " + quoted (*options.presetName) + " (see --list-presets)");

    // Every job of the run reads them once at its start.
    storeMasteringParameters (parametersFrom (preset));

    const auto presetName = preset != nullptr ? preset->name : juce::String();
    if (options.mastersASet())
    {
        if (const auto refused = loadReference())
            return *refused;
        return SetMaster (options, presetName, reference.has_value() ? &*reference : nullptr).run();
    }
    return masterOneFile (options, presetName, nullptr);
}

std::optional<int> BatchMaster::loadReference()
{
    if (!options.referencePath.has_value())
        return std::nullopt;

    // emplace replaces any reference loaded earlier, so calling this again reads the file afresh.
    reference.emplace();
    if (const auto loaded = reference->load (*options.referencePath); loaded.failed())
        return fail (failure, loaded.getErrorMessage());
    // Assist aims at the reference's tonal balance. A reference without one is refused here,
    // before any mastering starts.
    if (options.assist && !reference->getAnalysis().hasBalance())
        return fail (failure, "REFERENCE " + quoted (*options.referencePath) +
                                  " holds no sound to aim at (silent, or shorter than 0.4 s)");
    return std::nullopt;
}

int BatchMaster::rebuildMaster()
{
    RebuildMaster rebuild (options);
    if (const auto refused = rebuild.prepare())
        return *refused;

    // A rebuild stores the recipe's positions instead of the preset plus --set, which checkRebuild
    // has already refused.
    storeMasteringParameters (rebuild.plan().recipe.positions);
    return masterOneFile (rebuild.jobOptions(), rebuild.plan().recipe.presetName, &rebuild.plan());
}

int BatchMaster::masterOneFile (const CommandLineOptions& job, const juce::String& presetName,
                                const TrackMaster::Rebuild* rebuild)
{
    const auto& inputArgument = job.inputPaths[0];
    // Checked before the reference or the input is read, so a wrong OUTPUT costs no work.
    if (CommandLinePaths::nameSameFile (inputArgument, job.outputPath))
        return fail (usageError, "OUTPUT " + quoted (job.outputPath) + " is the same file as INPUT " +
                                     quoted (inputArgument) + "; the source is never replaced");

    if (job.referencePath.has_value() && CommandLinePaths::nameSameFile (*job.referencePath, job.outputPath))
        return fail (usageError, "OUTPUT " + quoted (job.outputPath) + " is the same file as REFERENCE " +
                                     quoted (*job.referencePath) + "; the reference is never replaced");
    if (const auto refused = loadReference())
        return *refused;

    // The bar is drawn only when --quiet is absent and standard error is a terminal. Diagnostic
    // lines also go through console.writeLine, so they share one writer with the bar.
    ProgressBar console (!job.quiet && ProgressBar::standardErrorIsTerminal());
    const ConsoleDiagnostics diagnostics (job.verbose,
                                          [&console] (const std::string& line) { console.writeLine (line); });

    // With fewer jobs than ChannelPasses::threadsUsed, a CallingThreadOnly is held until this call
    // returns. --jobs 1 therefore masters the file on the calling thread.
    std::optional<ChannelPasses::CallingThreadOnly> oneThread;
    if (job.jobs < ChannelPasses::threadsUsed)
        oneThread.emplace();

    BarWatcher watcher (console);
    const auto outcome =
        TrackMaster (job, job.output, presetName, rebuild, reference.has_value() ? &*reference : nullptr)
            .master (inputArgument, job.outputPath, watcher);
    // Warnings are printed even when the run then fails, before its error line.
    for (const auto& warning : outcome.report.warnings)
        console.writeLine ("tarnwell-master: warning: " + warning.toStdString());
    if (outcome.failed())
    {
        console.writeLine ("tarnwell-master: " + outcome.error.toStdString());
        // An outcome that was refused counts as wrong arguments (usageError); any other failure
        // counts as failure.
        return outcome.refused ? usageError : failure;
    }
    if (outcome.note.isNotEmpty())
        console.writeLine ("tarnwell-master: " + outcome.note.toStdString());

    // Without --report, an assist run prints only its --set line on standard output, ready to be
    // given again.
    if (job.report)
        std::cout << (job.json ? outcome.report.toJson() : outcome.report.toTable());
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

const Preset* BatchMaster::choosePreset() const
{
    if (!options.presetName.has_value())
        return presets.get (0);

    for (int i = 0; i < presets.size(); ++i)
        if (presets.get (i)->name == *options.presetName)
            return presets.get (i);
    return nullptr;
}

// Starts from the start-up positions, overwrites them with the chosen preset clamped to 0..1, then
// applies each --set in order.
ParameterValues BatchMaster::parametersFrom (const Preset* chosen) const
{
    // With no presets at all the application keeps the knobs' start-up positions.
    auto values = startupParameterValues;

    // Applied as the application's knobs apply a preset: clamped to their range.
    if (chosen != nullptr)
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = juce::jlimit (0.0f, 1.0f, chosen->values[i]);

    // The index is the key's place in parameterKeys, from takeSetting. With the same key given
    // twice, the later --set wins because it is applied last.
    for (const auto& [index, value] : options.settings)
        values[(size_t) index] = value;

    return values;
}

// Returns the status so that callers can write return fail (...).
int BatchMaster::fail (ExitStatus status, const juce::String& message)
{
    std::cerr << "tarnwell-master: " << message << std::endl;
    return status;
}

} // namespace tarnwell

/*
 * Works out each INPUT's OUTPUT in the output folder, refuses the whole set when that plan, the
 * reference or the MP3 limits fail, creates the folder, and then masters every file through
 * TrackMaster. With --album a first pass measures every mix, and each file's target is set from
 * the album's loudness before the mastering pass. Both passes hand out file indices through
 * forEachFile, where the calling thread and any helper threads take the next index from a shared
 * counter. Each worker writes only the report.files and settings entries of its own index, and
 * SetProgress hears of each file through FileWatcher and finish(). The set's report goes to
 * standard output only after the display has been stopped, and the exit status is taken from the
 * files' outcomes.
 */
#include "SetMaster.h"

#include "AlbumLoudness.h"
#include "CommandLinePaths.h"
#include "ConsoleDiagnostics.h"
#include "ExitStatus.h"
#include "OutputPlan.h"
#include "ProgressBar.h"
#include "SetProgress.h"
#include "TrackMaster.h"
#include "audiofiles/AudioFileLoader.h"
#include "common/DiagnosticLog.h"
#include "common/OutputFileTypes.h"
#include "passes/ChannelPasses.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace tarnwell
{

namespace
{
    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }

    // Everything after the last '/', so a path with no '/' comes back whole; a backslash is not
    // taken as a separator.
    juce::String fileNameOf (const juce::String& path)
    {
        return path.fromLastOccurrenceOf ("/", false, false);
    }

    /** Follows one file's run in the display, from its load to its written file. */
    class FileWatcher final : public TrackMaster::Watcher
    {
    public:
        // i is the file's position both in report.files and in the list SetProgress was built
        // with.
        FileWatcher (SetProgress& p, int i)
            : progress (p)
            , index (i)
        {
        }

        // SetProgress keeps the run's address and reads it on its redraw thread until runEnded, so
        // the run must outlive this call pair.
        void runStarted (const RunProgress& run) override { progress.mastering (index, run); }
        // From here SetProgress shows the run's last total and text rather than reading the run.
        void runEnded() override { progress.ended (index); }

    private:
        SetProgress& progress;
        int index;
    };

    /** Why a master that was written missed its target, or empty. */
    juce::String missedTarget (const LoudnessReport& report)
    {
        // There is nothing to say when nothing was written, the target was reached, or no target
        // was asked for.
        if (!report.output.has_value() || report.output->targetReached || report.output->target.isOff())
            return {};
        const auto& output = *report.output;
        // A missing figure counts as -inf and is written as "silent" rather than as a number.
        const auto achieved = output.achievedLufs.value_or (-INFINITY);
        auto note =
            "target " + juce::String (output.target.getLufs(), 1) + " LUFS not reached: " +
            (std::isfinite (achieved) ? juce::String (achieved, 1) + " LUFS" : juce::String ("silent"));
        // The note about the ceiling is added only for a finite level below the target. For
        // example, with a -14 target and -15.2 achieved the line reads "target -14.0 LUFS not
        // reached: -15.2 LUFS (the ceiling may take off at most 3 dB)", while -12.5 achieved gets
        // no note.
        if (std::isfinite (achieved) && achieved < output.target.getLufs())
            note << " (the ceiling may take off at most 3 dB)";
        return note;
    }
} // namespace

SetMaster::SetMaster (const CommandLineOptions& opts, const juce::String& preset,
                      const ReferenceTrack* referenceTrack)
    : options (opts)
    , presetName (preset)
    , reference (referenceTrack)
{
}

// Needs outputs filled by run(), since outputs[i] is paired with inputPaths[i]; the first OUTPUT
// that names the reference file refuses the set.
juce::Result SetMaster::checkReference() const
{
    if (reference != nullptr)
        for (int i = 0; i < outputs.size(); ++i)
            if (reference->isNamedBy (outputs[i]))
                return juce::Result::fail (
                    "OUTPUT " + quoted (outputs[i]) + " of INPUT " + quoted (options.inputPaths[i]) +
                    " is the same file as REFERENCE " + quoted (*options.referencePath) +
                    "; the reference is never replaced");
    return juce::Result::ok();
}

// Runs only with --mp3 and reads only each INPUT's header, so the set can be refused before any
// file is mastered.
juce::Result SetMaster::checkMp3() const
{
    if (!options.mp3.has_value())
        return juce::Result::ok();

    // From the headers alone; an INPUT that cannot be read is reported when its turn comes.
    for (int i = 0; i < outputs.size(); ++i)
    {
        juce::File input;
        // An INPUT that cannot be resolved or opened is skipped here, and masterFiles reports it
        // as that file's own failure rather than refusing the set.
        if (CommandLinePaths::resolve (options.inputPaths[i], input).failed())
            continue;
        const auto reader = AudioFileLoader::openReader (input);
        if (reader == nullptr)
            continue;
        // This checks against options.output, not the per-file settings; those are built later and
        // measureAlbum changes only their target.
        if (const auto holds = TrackMaster::checkMp3 (options, options.output, *reader, outputs[i]);
            holds.failed())
            return juce::Result::fail ("INPUT " + quoted (options.inputPaths[i]) + ": " +
                                       holds.getErrorMessage());
    }
    return juce::Result::ok();
}

// Integer division. With threadsUsed written T, jobs of 2T+1 gives 2 files at once, and any budget
// below T still gives 1.
int SetMaster::filesInFlight (int jobs)
{
    return std::max (1, jobs / ChannelPasses::threadsUsed);
}

int SetMaster::run()
{
    const auto& inputs = options.inputPaths;
    // With --mp3 every OUTPUT takes ".mp3", whatever the output format says; otherwise it takes
    // the format's own extension.
    outputs = OutputPlan::outputsFor (inputs, *options.outputDirectory,
                                      options.mp3.has_value()
                                          ? juce::String (".mp3")
                                          : OutputFileTypes::extensionOf (options.output.format));
    // Each check runs only when the ones before it passed, so the first problem found is the one
    // reported.
    auto planned = OutputPlan::check (inputs, outputs);
    if (planned.wasOk())
        planned = checkReference();
    if (planned.wasOk())
        planned = checkMp3();
    if (planned.failed())
    {
        std::cerr << "tarnwell-master: " << planned.getErrorMessage() << std::endl;
        // A refused plan writes no file and leaves the folder untouched, since prepareFolder has
        // not run yet.
        return usageError;
    }
    if (const auto prepared = prepareFolder(); prepared.failed())
    {
        std::cerr << "tarnwell-master: " << prepared.getErrorMessage() << std::endl;
        return failure;
    }

    // Both vectors get one entry per INPUT, in input order, so index i means the same file in
    // report.files, settings, outputs and the display.
    for (int i = 0; i < inputs.size(); ++i)
    {
        // Empty error and mixLufs, an empty report, and not refused: a file counts as written
        // until its work says otherwise.
        report.files.push_back ({inputs[i], outputs[i], {}, {}, {}, false});
        settings.push_back (options.output);
    }

    juce::StringArray names;
    for (const auto& input : inputs)
        names.add (fileNameOf (input));
    // The bar is drawn only when --quiet is absent and standard error is a terminal; otherwise
    // SetProgress writes only plain lines.
    SetProgress progress (!options.quiet && ProgressBar::standardErrorIsTerminal(), names);
    {
        // For the life of this scope, diagnostic lines go through the display, so they land above
        // the bars instead of through them; the scope closes before the display stops.
        const ConsoleDiagnostics diagnostics (options.verbose, [&progress] (const std::string& line)
                                              { progress.writeLine (line); });
        if (options.album)
            measureAlbum (progress);
        masterFiles (progress);
    }
    // Erases the display before the report goes to standard output, so the two streams do not
    // interleave on a terminal.
    progress.stop();

    // Without --report, each file whose positions ASSIST chose still prints them as set arguments.
    if (options.report)
        std::cout << (options.json ? report.toJson() : report.toTable());
    else
        for (const auto& file : report.files)
            if (file.report.assist.has_value())
                std::cout << file.input << ": " << file.report.assist->setArguments() << "\n";
    std::cout.flush();

    // A refused file sets usage status even when other files failed, so refusal takes precedence
    // over failure.
    for (const auto& file : report.files)
        if (file.refused)
            return usageError;
    for (const auto& file : report.files)
        if (file.error.isNotEmpty())
            return failure;
    return success;
}

// The folder is taken relative to the working directory; createDirectory also makes missing
// parents, and a folder that already exists is accepted.
juce::Result SetMaster::prepareFolder() const
{
    const auto& argument = *options.outputDirectory;
    const auto problem = [&] (const juce::String& what)
    { return juce::Result::fail ("cannot write to --output-dir " + quoted (argument) + ": " + what); };

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    if (folder.existsAsFile())
        return problem ("it is not a folder");
    if (const auto created = folder.createDirectory(); created.failed())
        return problem (created.getErrorMessage());
    return juce::Result::ok();
}

// Each mix is measured as it stands, before any mastering, and the album loudness is built only
// from the mixes that could be measured.
void SetMaster::measureAlbum (SetProgress& progress)
{
    // One slot per file; each worker fills only its own index, so no lock is needed.
    std::vector<std::unique_ptr<LoudnessMeasurement>> mixes (report.files.size());

    // Reading and measuring keeps one thread busy per file.
    forEachFile (options.jobs,
                 [&] (int i)
                 {
                     auto& file = report.files[(size_t) i];
                     progress.measuring (i);
                     juce::File input;
                     auto result = TrackMaster::findInput (file.input, input);
                     if (result.wasOk())
                         result = AlbumLoudness::measureMix (input, file.input, options.selectionOnly,
                                                             options.selectionStart, options.selectionEnd,
                                                             mixes[(size_t) i]);
                     // A file whose mix cannot be measured is reported now and keeps its error,
                     // which makes masterFiles skip it.
                     if (result.failed())
                     {
                         file.error = result.getErrorMessage();
                         finish (i, progress);
                         return;
                     }
                     // mixLufs stays empty for a failed file; a silent mix may give -inf here.
                     file.mixLufs = mixes[(size_t) i]->integratedLufs();
                 });

    // Failed files are left out, so one unreadable INPUT does not change the others' album
    // loudness.
    std::vector<const LoudnessMeasurement*> measured;
    for (size_t i = 0; i < mixes.size(); ++i)
        if (report.files[i].error.isEmpty())
            measured.push_back (mixes[i].get());

    report.album = SetReport::Album{options.output.target, AlbumLoudness::albumLufs (measured)};
    // Every file gets a target, failed ones too, though masterFiles never uses theirs. A missing
    // album or track loudness is passed on as -inf.
    for (size_t i = 0; i < report.files.size(); ++i)
        settings[i].target =
            AlbumLoudness::trackTarget (options.output.target, report.album->mixLufs.value_or (-INFINITY),
                                        report.files[i].mixLufs.value_or (-INFINITY));
}

// Uses filesInFlight rather than options.jobs, because each mastering run uses several threads of
// its own.
void SetMaster::masterFiles (SetProgress& progress)
{
    forEachFile (filesInFlight (options.jobs),
                 [&] (int i)
                 {
                     auto& file = report.files[(size_t) i];
                     if (file.error.isNotEmpty())
                         return; // its mix could not be measured: already reported

                     // Diagnostic lines written while this is alive carry the file's name, so
                     // lines from files mastered at once can be told apart.
                     const DiagnosticLog::ScopedPrefix prefix (fileNameOf (file.input).toStdString() + ": ");
                     FileWatcher watcher (progress, i);
                     try
                     {
                         // No rebuild plan in the set form; every file shares the options, preset
                         // and reference, and differs only in its settings.
                         const auto outcome =
                             TrackMaster (options, settings[(size_t) i], presetName, nullptr, reference)
                                 .master (file.input, file.output, watcher);
                         file.error = outcome.error;
                         file.refused = outcome.refused;
                         file.report = outcome.report;
                     }
                     catch (const std::bad_alloc&)
                     {
                         // The same message TrackMaster gives when it catches the failure itself,
                         // here for memory that runs out outside its own try.
                         file.error = "INPUT " + quoted (file.input) + " needs more memory than there is";
                     }
                     // Reached for every file that got past the measurement check, whether it was
                     // written, failed or refused.
                     finish (i, progress);
                 });
}

// Writes the file's warnings, then either its error or its missed-target note, and moves its line
// to the finished list with a failed flag.
void SetMaster::finish (int index, SetProgress& progress)
{
    const auto& file = report.files[(size_t) index];
    for (const auto& warning : file.report.warnings)
        progress.writeLine ("tarnwell-master: warning: " + warning.toStdString());
    if (file.error.isNotEmpty())
    {
        progress.writeLine ("tarnwell-master: " + file.error.toStdString());
        progress.finished (index, true, {});
        return;
    }

    // A missed target is not a failure: the file counts as done and the note follows its name.
    const auto missed = missedTarget (file.report);
    if (missed.isNotEmpty())
        progress.writeLine ("tarnwell-master: INPUT " + quoted (file.input).toStdString() + ": " +
                            missed.toStdString());
    progress.finished (index, false, missed);
}

// Hands each index from 0 to count-1 to exactly one call of work, whichever thread is free takes
// the next, so the order in which files finish is not their input order.
void SetMaster::forEachFile (int inFlight, const std::function<void (int)>& work) const
{
    const int count = (int) report.files.size();
    // When the budget is smaller than what one run's channel passes would use, each worker keeps
    // those passes on its own thread for all of its files.
    const bool oneThreadPerFile = options.jobs < ChannelPasses::threadsUsed;
    std::atomic<int> next{0};

    const auto worker = [&]
    {
        std::optional<ChannelPasses::CallingThreadOnly> oneThread;
        if (oneThreadPerFile)
            oneThread.emplace();
        // fetch_add returns the value before the increment, so each index is taken once, and every
        // worker stops once it passes count.
        for (int i; (i = next.fetch_add (1)) < count;)
            work (i);
    };

    // This thread is one of the workers, so --jobs 1 runs everything here.
    std::vector<std::thread> helpers;
    // Starts min(inFlight, count) minus one helpers, since this thread works too. For example,
    // inFlight 3 with 2 files gives one helper, and a set of one file gives none.
    for (int k = 1; k < std::min (inFlight, count); ++k)
    {
        try
        {
            helpers.emplace_back (worker);
        }
        catch (const std::system_error&)
        {
            break; // fewer files at once, the same results
        }
    }
    // This thread works until no index is left, then waits for the helpers, so work is never
    // called after this method returns.
    worker();
    for (auto& helper : helpers)
        helper.join();
}

} // namespace tarnwell

/*
 * Masters one INPUT into one OUTPUT and gathers its report, returning every problem as
 * Outcome.error rather than throwing. master() resolves both paths, runs every check that needs
 * only the file's header through one reader, and may set up the track's buffers in temporary
 * files. It then hands over to masterIn, which loads the source, compares it with a rebuild's
 * recipe, runs ASSIST when asked, processes, and writes through the output stage or the MP3
 * encoder. With --report it also reads the written file back and measures it. Progress flows
 * through one RunProgress whose phases begin in that order, and the Watcher is told when that run
 * starts and when it ends.
 */
#include "TrackMaster.h"

#include "CommandLinePaths.h"
#include "OutputPlan.h"
#include "PassNames.h"
#include "TrackMemoryPlan.h"
#include "analysis/TrackAnalyser.h"
#include "assist/MasteringAssistant.h"
#include "audiofiles/AudioFileExport.h"
#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/AudioFileTypes.h"
#include "audiofiles/EncodedMaster.h"
#include "chain/MasteringJob.h"
#include "common/DiagnosticLog.h"
#include "engine/Processor.h"
#include "outputstage/OutputStage.h"
#include "passes/LargeBuffers.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwell
{

namespace
{
    struct WrittenAudio
    {
        juce::AudioBuffer<float> audio;
        double sampleRate;
    };

    /** The written file as a listener hears it: after quantisation, or decoded. */
    std::optional<WrittenAudio> readBack (const std::unique_ptr<juce::AudioFormatReader>& reader,
                                          const std::function<void (float)>& onFractionRead)
    {
        // No reader means no result figures: measure returns with the written file unmeasured.
        if (reader == nullptr)
            return std::nullopt;

        // The buffer is sized from the reader's header, at the written file's own channel count
        // and length.
        WrittenAudio written{LargeBuffers::audio ((int) reader->numChannels, (int) reader->lengthInSamples),
                             reader->sampleRate};
        // Reading back is never cancelled once it starts.
        const auto neverStop = [] { return false; };
        if (!AudioFileLoader::readInPieces (*reader, written.audio, written.audio.getNumSamples(), neverStop,
                                            onFractionRead))
            return std::nullopt;
        return written;
    }

    /** Tells watcher that the run started, and that it ended when it goes. */
    class WatchedRun final
    {
    public:
        // Tells the watcher on construction and again in the destructor, so it hears of the end on
        // every return from masterIn and when an exception leaves it.
        WatchedRun (TrackMaster::Watcher& w, const RunProgress& run)
            : watcher (w)
        {
            watcher.runStarted (run);
        }

        ~WatchedRun() { watcher.runEnded(); }

        WatchedRun (const WatchedRun&) = delete;
        WatchedRun& operator= (const WatchedRun&) = delete;

    private:
        TrackMaster::Watcher& watcher;
    };

    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }

    /** The rounds an MP3 master may take: EncodedMaster's, or as few as
        TARNWELL_ENCODING_ROUNDS says (read here only), so that the tests see a
        ceiling that is not held. */
    int encodingRounds()
    {
        // Only a value of digits from 1 up to one below the default is taken; a value such as "0",
        // "-1" or "3x" gives the default.
        const auto set = juce::SystemStats::getEnvironmentVariable ("TARNWELL_ENCODING_ROUNDS", {});
        const int rounds = set.getIntValue();
        return set.containsOnly ("0123456789") && rounds >= 1 && rounds < EncodedMaster::defaultRounds
                   ? rounds
                   : EncodedMaster::defaultRounds;
    }

    // Resolves OUTPUT, refuses a folder, and creates a hidden temporary file beside it, which the
    // TemporaryFile removes when it goes.
    juce::Result findOutput (const juce::String& argument, juce::File& file)
    {
        const auto problem = [&] (const juce::String& what)
        { return juce::Result::fail ("cannot write OUTPUT " + quoted (argument) + ": " + what); };

        if (const auto resolved = CommandLinePaths::resolve (argument, file); resolved.failed())
            return problem (resolved.getErrorMessage());
        if (file.isDirectory())
            return problem ("it is a folder");

        // Found out now rather than after a long processing job.
        const juce::TemporaryFile probe (file, juce::TemporaryFile::useHiddenFile);
        if (const auto created = probe.getFile().create(); created.failed())
            return problem (created.getErrorMessage());
        return juce::Result::ok();
    }

    // Fails when the load kept the source it had, when that source has no channels, or when it has
    // no samples.
    juce::Result loadSource (Processor& processor, const juce::File& file, const juce::String& argument,
                             RunProgress& run)
    {
        run.begin (RunProgress::Phase::loading);
        const auto before = processor.getSourceBuffer();
        processor.loadFile (file, &run.fraction (RunProgress::Phase::loading));
        const auto source = processor.getSourceBuffer();

        // The load job keeps the old (empty) source when no reader accepts the file.
        if (source == before || source->getNumChannels() == 0)
            return juce::Result::fail ("INPUT " + quoted (argument) + " is not a readable " +
                                       AudioFileTypes::description() + " file");
        if (source->getNumSamples() == 0)
            return juce::Result::fail ("INPUT " + quoted (argument) + " holds no audio");
        return juce::Result::ok();
    }
} // namespace

// The same check as the mastering path's, with the length check opening the file on its own; the
// album pass uses this before measuring a mix.
juce::Result TrackMaster::findInput (const juce::String& argument, juce::File& file)
{
    if (const auto found = findInputFile (argument, file); found.failed())
        return found;
    if (const auto tooLong = AudioFileLoader::checkLength (file); tooLong.failed())
        return juce::Result::fail ("INPUT " + quoted (argument) + " " + tooLong.getErrorMessage());
    return juce::Result::ok();
}

// Resolution and usability only, with each message starting with INPUT and its argument.
juce::Result TrackMaster::findInputFile (const juce::String& argument, juce::File& file)
{
    const auto problem = [&] (const juce::String& what)
    { return juce::Result::fail ("INPUT " + quoted (argument) + " " + what); };

    if (const auto resolved = CommandLinePaths::resolve (argument, file); resolved.failed())
        return problem ("cannot be read: " + resolved.getErrorMessage());
    if (const auto usable = AudioFileLoader::checkFile (file); usable.failed())
        return problem (usable.getErrorMessage());
    return juce::Result::ok();
}

TrackMaster::TrackMaster (const CommandLineOptions& opts, const OutputSettings& settings,
                          const juce::String& preset, const Rebuild* rebuildPlan,
                          const ReferenceTrack* referenceTrack)
    : options (opts)
    , output (settings)
    , presetName (preset)
    , rebuild (rebuildPlan)
    , reference (referenceTrack)
{
}

// Checks only in a rebuild. A source matching the recipe in hash, rate, channels and length
// passes; any other fails unless --ignore-source-hash is given, in which case note says what was
// used and the run goes on.
juce::Result TrackMaster::checkSource (const Processor& processor, const juce::String& inputArgument,
                                       juce::String& note) const
{
    if (rebuild == nullptr)
        return juce::Result::ok();

    const auto& expected = rebuild->recipe.source;
    const auto loaded = processor.getLoadedSource();
    const bool same = loaded.sha256 == expected.sha256 && loaded.sampleRate == expected.sampleRate &&
                      loaded.channels == expected.channels && loaded.length == expected.length;
    if (same)
        return juce::Result::ok();

    const auto what = "SOURCE " + quoted (inputArgument) +
                      " does not hold the samples of the recipe's source " + quoted (expected.fileName);
    if (!rebuild->ignoreSourceHash)
        return juce::Result::fail (what + " (--ignore-source-hash rebuilds from it anyway)");

    note = what + "; rebuilt from it as asked (--ignore-source-hash), and OUTPUT's recipe names " +
           quoted (loaded.fileName);
    return juce::Result::ok();
}

// Without a rebuild, the recipe the processor captured is written. With one, the rebuild's recipe
// is kept but takes this software's name, and takes the loaded source only when the hash was
// ignored.
Recipe TrackMaster::recipeToWrite (const Processor& processor, const OutputSettings& settings) const
{
    auto captured = *processor.getRecipe (settings);
    if (rebuild == nullptr)
        return captured;

    // The master's recipe as it was, but for the software that made this one
    // and, when another source was taken, that source.
    auto recipe = rebuild->recipe;
    recipe.software = captured.software;
    if (rebuild->ignoreSourceHash)
        recipe.source = captured.source;
    return recipe;
}

juce::Result TrackMaster::assist (Processor& processor, OutputSettings& settings, Outcome& outcome,
                                  RunProgress& run) const
{
    run.begin (RunProgress::Phase::assisting);
    const auto source = processor.getSourceBuffer();
    // The reference's analysis is passed only when there is a reference; the request's fixed flags
    // start empty and are set just below.
    AssistRequest request{*source,
                          processor.sampleRate.load(),
                          options.selectionOnly,
                          options.selectionStart,
                          options.selectionEnd,
                          readMasteringParameters(),
                          {},
                          settings,
                          reference != nullptr ? &reference->getAnalysis() : nullptr};

    // A knob set by hand on the command line is fixed, so the search leaves it where it was set.
    for (size_t knob = 0; knob < request.fixed.size(); ++knob)
        request.fixed[knob] = options.isSetByHand ((ParameterIndex) knob);

    const auto assisted = MasteringAssistant::run (
        request, nullptr,
        [&run] (float fraction) { run.fraction (RunProgress::Phase::assisting).store (fraction); });
    if (assisted.failed())
        return juce::Result::fail (assisted.error);

    AssistReport chosen;
    // The report lists only the knobs the assistant chooses and that were not fixed, so a hand-set
    // knob never shows up as chosen.
    for (size_t knob = 0; knob < request.fixed.size(); ++knob)
        if (MasteringAssistant::chooses ((ParameterIndex) knob) && !request.fixed[knob])
            chosen.positions.push_back ({parameterKeys[knob], assisted.positions[knob]});
    chosen.targetLufs = assisted.target.getLufs();
    chosen.predictedCutDb = assisted.predictedCutDb;
    chosen.predictedPlrDb = assisted.predictedPlrDb;
    chosen.missed = assisted.missed;
    chosen.chainTrials = assisted.chainTrials;
    outcome.report.assist = chosen;
    DiagnosticLog::line ("Assist chose ", outcome.report.assist->setArguments().toStdString(), " after ",
                         assisted.chainTrials, " trials of the chain");
    // The chosen positions go to the processor, and the chosen target goes into masterIn's copy of
    // the settings, which the write later uses.
    processor.setJobParameters (assisted.positions);
    settings.target = assisted.target;
    // The source analysis the search made is kept so that analyse need not make it again; only
    // with --report and a reference.
    if (options.report && reference != nullptr)
        outcome.report.analysis = AnalysisReport{assisted.source, {}, {}};
    return juce::Result::ok();
}

// Called only with a reference, since reference is dereferenced. Both the source and the written
// audio are analysed over the same span, the whole track or the selection.
AnalysisReport TrackMaster::analyse (const Processor& processor, const juce::AudioBuffer<float>& written,
                                     double writtenRate, const std::optional<TrackAnalysis>& source) const
{
    const auto range = [this] (int length)
    {
        if (!options.selectionOnly)
            return std::pair (0, length);
        // The selection is turned into indices for each buffer's own length, and end is never
        // before start, so a written file at another rate is measured over the matching part.
        const int start = MasteringJob::rangeIndex (options.selectionStart, length);
        return std::pair (start, std::max (start, MasteringJob::rangeIndex (options.selectionEnd, length)));
    };

    AnalysisReport analysis;
    analysis.source = source;
    // Without an analysis from ASSIST, the source is analysed here.
    if (!analysis.source.has_value())
    {
        const auto audio = processor.getSourceBuffer();
        const auto [start, end] = range (audio->getNumSamples());
        analysis.source = TrackAnalyser::analyse (*audio, processor.sampleRate.load(), start, end);
    }
    const auto [start, end] = range (written.getNumSamples());
    analysis.result = TrackAnalyser::analyse (written, writtenRate, start, end);
    analysis.reference = reference->getAnalysis();
    return analysis;
}

TrackMaster::Outcome TrackMaster::master (const juce::String& inputArgument,
                                          const juce::String& outputArgument, Watcher& watcher) const
{
    Outcome outcome;
    // Sets the error and returns a copy of the outcome as it stands, so fields filled before the
    // failure are kept.
    const auto fail = [&outcome] (const juce::String& message)
    {
        outcome.error = message;
        return outcome;
    };

    juce::File inputFile;
    juce::File outputFile;
    if (const auto found = findInputFile (inputArgument, inputFile); found.failed())
        return fail (found.getErrorMessage());
    if (const auto found = findOutput (outputArgument, outputFile); found.failed())
        return fail (found.getErrorMessage());

    // Stays empty when the track fits in memory; otherwise it holds the temporary files the
    // track's buffers use.
    TrackMemoryPlan::Choice memory;
    if (const auto checked =
            checkBeforeWork (inputArgument, inputFile, outputArgument, outputFile, memory, outcome.refused);
        checked.failed())
        return fail (checked.getErrorMessage());
    // Stays in use until master returns, across the whole of masterIn.
    std::optional<TrackMemory::Use> use;
    if (memory.memory != nullptr)
    {
        use.emplace (*memory.memory);
        DiagnosticLog::line ("Track buffers in temporary files in ",
                             memory.memory->getFolder().getFullPathName());
    }

    try
    {
        // masterIn records its failures in outcome itself; only a bad_alloc leaves it as an
        // exception.
        masterIn (inputArgument, inputFile, outputArgument, outputFile, watcher, outcome);
    }
    catch (const std::bad_alloc&)
    {
        outcome.error = "INPUT " + quoted (inputArgument) + " needs more memory than there is";
    }
    // A temporary file that could not be made or grown is the disk's fault, not memory's.
    if (outcome.failed() && memory.memory != nullptr && memory.memory->failure().isNotEmpty())
        outcome.error = "INPUT " + quoted (inputArgument) + ": " + memory.memory->failure();
    return outcome;
}

// A null reader skips every check below, and the load then says what is wrong with the file. Only
// an MP3 refusal sets refused, which the set form turns into usage status.
juce::Result TrackMaster::checkBeforeWork (const juce::String& inputArgument, const juce::File& inputFile,
                                           const juce::String& outputArgument, const juce::File& outputFile,
                                           TrackMemoryPlan::Choice& memory, bool& refused) const
{
    // One reader for every check, closed before the load: JUCE's readers walk
    // the file's chunks as they open it, which for a file of millions of tiny
    // chunks takes seconds each time.
    const auto reader = AudioFileLoader::createReader (inputFile);
    if (reader != nullptr)
        if (const auto tooLong = AudioFileLoader::checkLength (*reader, inputFile); tooLong.failed())
            return juce::Result::fail ("INPUT " + quoted (inputArgument) + " " + tooLong.getErrorMessage());
    // A reader that opened but is not usable is treated as no reader for the size, MP3 and memory
    // checks.
    const auto* usable = reader != nullptr && AudioFileLoader::isUsable (*reader) ? reader.get() : nullptr;
    if (usable != nullptr)
        if (const auto fits = OutputPlan::checkSize (*usable, inputFile, output); fits.failed())
            return juce::Result::fail ("cannot write OUTPUT " + quoted (outputArgument) + ": " +
                                       fits.getErrorMessage());

    if (usable != nullptr)
        if (const auto holds = checkMp3 (options, output, *usable, outputArgument); holds.failed())
        {
            // Refused rather than failed: the file cannot be made as asked at all.
            refused = true;
            return holds;
        }

    memory = planMemory (usable, inputFile, outputFile);
    if (memory.error.isNotEmpty())
        return juce::Result::fail ("cannot master INPUT " + quoted (inputArgument) + ": " + memory.error);
    // An MP3 master of a track whose buffers would sit in temporary files is refused before any
    // work.
    if (options.mp3.has_value() && memory.memory != nullptr)
    {
        refused = true;
        return juce::Result::fail ("cannot master INPUT " + quoted (inputArgument) +
                                   " as MP3: a track too long to master in memory is not made as MP3 yet; "
                                   "write WAV, AIFF or FLAC");
    }
    return juce::Result::ok();
}

// Static, so the set form can check every INPUT's header before mastering any of them; it passes
// at once without --mp3.
juce::Result TrackMaster::checkMp3 (const CommandLineOptions& options, const OutputSettings& output,
                                    const juce::AudioFormatReader& reader, const juce::String& outputArgument)
{
    if (!options.mp3.has_value())
        return juce::Result::ok();
    if (const auto holds =
            EncodedMaster::check ((int) reader.numChannels, reader.sampleRate, output, *options.mp3);
        holds.failed())
        return juce::Result::fail ("cannot write OUTPUT " + quoted (outputArgument) + " as " +
                                   options.mp3->describe() + ": " + holds.getErrorMessage());
    return juce::Result::ok();
}

TrackMemoryPlan::Choice TrackMaster::planMemory (const juce::AudioFormatReader* reader,
                                                 const juce::File& inputFile,
                                                 const juce::File& outputFile) const
{
    // With no reader the plan is empty: no temporary files and no error.
    if (reader == nullptr)
        return {}; // the load says what is wrong with it

    const auto frames = AudioFileLoader::framesToRead (*reader, inputFile);
    // The output rate over the source rate, for example 48000 / 44100, about 1.09, so a resampled
    // track gets room for its extra frames.
    const double ratio = output.rateFor (reader->sampleRate) / reader->sampleRate;
    return TrackMemoryPlan::choose (TrackMemoryPlan::bytesNeeded (frames, (int) reader->numChannels, ratio),
                                    outputFile.getParentDirectory());
}

// Every phase runs in order and each failure returns at once; run.finish() is reached only when
// the file was written, so a failed run's total stays below 1.
void TrackMaster::masterIn (const juce::String& inputArgument, const juce::File& inputFile,
                            const juce::String& outputArgument, const juce::File& outputFile,
                            Watcher& watcher, Outcome& outcome) const
{
    const auto fail = [&outcome] (const juce::String& message) { outcome.error = message; };

    Processor processor;
    // Leaves the comparison of results off in the processor; the report's figures come from
    // measure and analyse here.
    processor.comparesResults.store (false); // the report analyses what it needs itself
    // The phases in the plan follow --assist and --report, and the writing text names the output
    // file.
    RunProgress run ({options.assist, options.report, outputFile.getFileName()});
    const PassNames passNames (run, processor.progress);
    // Ends before the processor goes, so that nothing reads its job's progress after.
    const WatchedRun watched (watcher, run);

    if (const auto loaded = loadSource (processor, inputFile, inputArgument, run); loaded.failed())
        return fail (loaded.getErrorMessage());
    if (const auto warning = processor.getLoadWarning(); warning.isNotEmpty())
        outcome.report.warnings.add ("INPUT " + quoted (inputArgument) + " " + warning);

    // A mismatch with a rebuild's source stops the run before anything is processed.
    if (const auto checked = checkSource (processor, inputArgument, outcome.note); checked.failed())
        return fail (checked.getErrorMessage());

    processor.setPresetName (presetName);
    processor.selectionOnly.store (options.selectionOnly);
    processor.selectionStart.store (options.selectionStart);
    processor.selectionEnd.store (options.selectionEnd);

    // A copy, since ASSIST may change the target while this object's settings stay as they were
    // given.
    auto settings = output;
    if (options.assist)
        if (const auto assisted = assist (processor, settings, outcome, run); assisted.failed())
            return fail ("cannot assist INPUT " + quoted (inputArgument) + ": " + assisted.getErrorMessage());

    run.beginProcessing (processor.progress);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    // Errors of the job are not thrown; they are read from getLastJobError just below.
    processor.process();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;

    if (const auto error = processor.getLastJobError(); error.isNotEmpty())
        return fail ("processing failed: " + error);
    outcome.report.processingSeconds = elapsedMs / 1000.0;
    // Samples over rate: for example 2,646,000 samples at 44100 Hz is 60 seconds.
    outcome.report.durationSeconds = processor.numSamples.load() / processor.sampleRate.load();

    const auto cannotWrite = [&] (const juce::String& why)
    { return fail ("cannot write OUTPUT " + quoted (outputArgument) + ": " + why); };

    if (const auto written = writeMaster (processor, settings, outputFile, run, outcome); written.failed())
        return cannotWrite (written.getErrorMessage());

    // Measuring cannot fail the file: by now OUTPUT is written, and a read-back that fails only
    // leaves its figures out.
    if (options.report)
        measure (processor, outputFile, settings, run, outcome);
    run.finish();
}

// Both branches begin the output stage and then the writing phase, so the run's phases stay in
// order.
juce::Result TrackMaster::writeMaster (Processor& processor, const OutputSettings& settings,
                                       const juce::File& outputFile, RunProgress& run, Outcome& outcome) const
{
    if (options.mp3.has_value())
    {
        // The rounds of stage, encoding and decoding are the stage's share of the run.
        run.begin (RunProgress::Phase::outputStage);
        // The encoder does the stage and the writing itself, reporting its rounds of stage,
        // encoding and decoding into the output stage's fraction.
        const auto encoded = EncodedMaster::write (
            *processor.getProcessedBuffer(), processor.sampleRate.load(), settings, *options.mp3, outputFile,
            nullptr, &run.fraction (RunProgress::Phase::outputStage), encodingRounds());
        if (encoded.failed())
            return juce::Result::fail (encoded.error);
        run.begin (RunProgress::Phase::writing);
        // The file is already written when the encoder returns, so the writing phase is marked
        // complete at once.
        run.fraction (RunProgress::Phase::writing).store (1.0f);
        outcome.report.output = encoded.stage;
        outcome.report.encoded = encoded;
        // A ceiling the decoded file still goes over is a warning, not a failure; the file stays
        // written.
        if (!encoded.held)
            outcome.report.warnings.add (
                "OUTPUT " + quoted (outputFile.getFileName()) + " decodes " +
                juce::String (encoded.overCeilingDb, 2) + " dB over the ceiling of " +
                juce::String (*settings.ceilingDbtp, 1) + " dBTP (at " +
                juce::String (encoded.decodedPeakDbtp, 2) + " dBTP) after " + juce::String (encoded.rounds) +
                (encoded.rounds == 1 ? " round" : " rounds") + " of encoding: the ceiling was not held");
        return juce::Result::ok();
    }

    run.begin (RunProgress::Phase::outputStage);
    // Nothing reads the processor's result after this: the stage works in
    // its samples rather than in a copy of a whole track.
    auto deliverable =
        OutputStage::run (std::move (*processor.getProcessedBuffer()), processor.sampleRate.load(), settings,
                          nullptr, &run.fraction (RunProgress::Phase::outputStage));
    if (deliverable.failed())
        return juce::Result::fail (deliverable.error);
    outcome.report.output = deliverable.report;

    run.begin (RunProgress::Phase::writing);
    // The recipe is captured or rebuilt from the processor and written with the file.
    const auto written = AudioFileExport::write (deliverable.audio, deliverable.report.sampleRate, outputFile,
                                                 recipeToWrite (processor, settings),
                                                 &run.fraction (RunProgress::Phase::writing));
    // Its room is the report's, for the written file read back.
    LargeBuffers::release (deliverable.audio);
    return written;
}

// Measures the source at its rate and the written file read back at its own, and with a reference
// also analyses both.
void TrackMaster::measure (const Processor& processor, const juce::File& outputFile,
                           const OutputSettings& settings, RunProgress& run, Outcome& outcome) const
{
    // A third each: the source measured, the written file read, and measured.
    run.begin (RunProgress::Phase::readingBack);
    auto& fraction = run.fraction (RunProgress::Phase::readingBack);
    outcome.report.source =
        LoudnessMeasurement::measure (*processor.getSourceBuffer(), processor.sampleRate.load());
    // The phase moves by thirds: 1/3 after the source is measured, (1 + read) / 3 while reading,
    // so halfway through the read shows 0.5, and 1 after the written file is measured.
    fraction.store (1.0f / 3.0f);

    // The written file at its own rate, as a listener gets it.
    const auto written =
        readBack (options.mp3.has_value() ? EncodedMaster::createReader (outputFile)
                                          : AudioFileExport::createReader (outputFile, settings.format),
                  [&fraction] (float read) { fraction.store ((1.0f + read) / 3.0f); });
    // A read-back that fails leaves the result and analysis unset, and the phase stops at two
    // thirds.
    if (!written.has_value())
        return;

    outcome.report.result = LoudnessMeasurement::measure (written->audio, written->sampleRate);
    fraction.store (1.0f);
    if (reference != nullptr)
        outcome.report.analysis =
            analyse (processor, written->audio, written->sampleRate,
                     outcome.report.analysis.has_value() ? outcome.report.analysis->source
                                                         : std::optional<TrackAnalysis>());
}

} // namespace tarnwell

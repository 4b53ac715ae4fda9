/*
 * Owns the loaded source and the result of mastering it, and runs each long job (load, process,
 * assist, output-stage rerun, save) on one worker thread at a time. A start method checks the
 * current state, claims the busy flag through tryBeginJob, publishes the new state and hands a
 * member function to startWorker, which clears busy when that job returns. Buffers and analyses
 * are swapped in as whole shared pointers through atomics, so a reader holds either the old one or
 * the new one. Names, recipes, errors and save details sit behind textMutex, and state changes go
 * to the poll the message thread reads.
 */
#include "engine/Processor.h"

#include "analysis/TrackAnalyser.h"
#include "audiofiles/AudioFileExport.h"
#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/SourceFingerprint.h"
#include "chain/MasteringJob.h"
#include "common/DiagnosticLog.h"
#include "outputstage/OutputStage.h"
#include "passes/LargeBuffers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <new>

namespace tarnwell
{

// Both buffers start empty rather than null, so callers such as processingStages can dereference
// them before any load.
Processor::Processor()
    : sourceBuffer (std::make_shared<juce::AudioBuffer<float>>())
    , processedBuffer (std::make_shared<juce::AudioBuffer<float>>())
{
}

Processor::~Processor()
{
    // A running job is asked to stop before the join, so the join waits only for the job's next
    // cancel check. A std::thread destroyed while joinable terminates the program, and the worker
    // calls into this object.
    cancelJob();
    if (worker.joinable())
        worker.join();
}

void Processor::setPathToLoad (const juce::String& path)
{
    const std::scoped_lock lock (textMutex);
    pathToLoad = path;
}

juce::String Processor::getPathToLoad() const
{
    const std::scoped_lock lock (textMutex);
    return pathToLoad;
}

void Processor::setJobParameters (const std::optional<ParameterValues>& positions)
{
    const std::scoped_lock lock (textMutex);
    jobParameters = positions;
}

ParameterValues Processor::parametersForJob() const
{
    const std::scoped_lock lock (textMutex);
    // Positions set for the job take precedence; without them the current mastering parameters are
    // read at this moment.
    return jobParameters.value_or (readMasteringParameters());
}

AudioBufferPtr Processor::getSourceBuffer() const
{
    return sourceBuffer.load();
}

AudioBufferPtr Processor::getProcessedBuffer() const
{
    return processedBuffer.load();
}

void Processor::replaceProcessedBuffer (AudioBufferPtr newBuffer)
{
    // A null pointer is replaced by an empty buffer, so getProcessedBuffer never returns null.
    if (newBuffer == nullptr)
        newBuffer = std::make_shared<juce::AudioBuffer<float>>();
    processedBuffer.store (std::move (newBuffer));
}

void Processor::forgetResult()
{
    // Clears every part of the result. The revision is bumped so that readers notice the analyses
    // have gone, even though the pointer is now null.
    processedBuffer.store (std::make_shared<juce::AudioBuffer<float>>());
    chainOutput.store (nullptr);
    stageInput.store (nullptr);
    resultAnalyses.store (nullptr);
    resultAnalysesRevision.fetch_add (1);
    const std::scoped_lock lock (textMutex);
    resultRecipe.reset();
}

bool Processor::dropResult()
{
    // Only a processed track can drop its result. tryBeginJob refuses while a job runs and joins a
    // finished worker. Since no worker is started here, busy is released again at once.
    if (state.load() != ProcessorState::Processed || !tryBeginJob())
        return false;

    forgetResult();
    setState (ProcessorState::Loaded);
    busy.store (false);
    return true;
}

bool Processor::isResultMadeWithOther (const ParameterValues& positions) const
{
    // Half the knobs' step: a knob turned back rests where it was.
    constexpr float sameWithin = 0.0005f;
    const std::scoped_lock lock (textMutex);
    // With no result there is nothing to differ from, so false is returned.
    if (!resultRecipe.has_value())
        return false;
    for (size_t i = 0; i < positions.size(); ++i)
        if (std::abs (positions[i] - resultRecipe->positions[i]) > sameWithin)
            return true;
    return false;
}

juce::Range<int> Processor::workedRange (const std::optional<RecipeSelection>& selection, int length)
{
    // Without a selection, default fractions are passed with the flag false.
    const auto fractions = selection.value_or (RecipeSelection{});
    return MasteringJob::workedRange (selection.has_value(), fractions.start, fractions.end, length);
}

LoadedFileNames Processor::getFileNames() const
{
    const std::scoped_lock lock (textMutex);
    return fileNames;
}

void Processor::setPresetName (const juce::String& name)
{
    const std::scoped_lock lock (textMutex);
    presetName = name;
}

juce::String Processor::getLoadWarning() const
{
    const std::scoped_lock lock (textMutex);
    return loadWarning;
}

RecipeSource Processor::getLoadedSource() const
{
    const std::scoped_lock lock (textMutex);
    return loadedSource;
}

std::optional<Recipe> Processor::getRecipe (const OutputSettings& settings) const
{
    const std::scoped_lock lock (textMutex);
    // The copy is taken under the lock, and its output settings are replaced by the caller's, so
    // the recipe records the settings it is about to be used with.
    auto recipe = resultRecipe;
    if (recipe.has_value())
        recipe->output = settings;
    return recipe;
}

Recipe Processor::captureRecipe (const ParameterValues& positions) const
{
    Recipe recipe;
    recipe.software = SoftwareVersions::current();
    recipe.positions = positions;
    // Start and end are loaded as two separate atomics.
    if (selectionOnly.load())
        recipe.selection = RecipeSelection{selectionStart.load(), selectionEnd.load()};

    const std::scoped_lock lock (textMutex);
    recipe.presetName = presetName;
    recipe.source = loadedSource;
    return recipe;
}

juce::String Processor::getLastJobError() const
{
    const std::scoped_lock lock (textMutex);
    return lastJobError;
}

bool Processor::hasStateChanged()
{
    return poll.hasStateChanged();
}

void Processor::setState (ProcessorState newState)
{
    // The state is stored before the poll publishes it, so a poller that sees the change also
    // reads the new state.
    state.store (newState);
    poll.publish (newState);
}

bool Processor::hasProgressed()
{
    return poll.hasProgressed (progress.workCounter.load());
}

//==============================================================================
void Processor::notifyListener()
{
    // The listener pointer is read once and called on the thread that runs the load.
    if (auto* l = listener.load())
        l->processorStateChanged();
}

void Processor::setFileNames (const juce::File& file)
{
    auto names = LoadedFileNames::of (file);
    const std::scoped_lock lock (textMutex);
    fileNames = std::move (names);
}

void Processor::publishLoadedBuffer (AudioBufferPtr buffer, int channels, int samples, double rate)
{
    // Stores the buffer first, then its channel count, length and rate.
    sourceBuffer.store (std::move (buffer));
    numChannels.store (channels);
    numSamples.store (samples);
    sampleRate.store (rate);
}

void Processor::loadFile (const juce::File& file, std::atomic<float>* fractionRead)
{
    // startLoad has already switched to Loading and saved the earlier state; only a direct call
    // does that here.
    if (state.load() != ProcessorState::Loading)
    {
        stateBeforeJob.store (state.load());
        setState (ProcessorState::Loading);
    }
    notifyListener();

    DiagnosticLog::line (file.getFileExtension());

    // A null reader skips the read, and the state then falls back to what it was before.
    auto reader = AudioFileLoader::openReader (file);

    // The names are the loaded file's only once it is read.
    {
        const std::scoped_lock lock (textMutex);
        // Cleared before reading, so a load that fails leaves no warning from an earlier file.
        loadWarning.clear();
    }
    bool loaded = false;
    bool cancelled = false;
    // These names serve only the log; fileNames takes them only after a successful read.
    const auto names = LoadedFileNames::of (file);
    DiagnosticLog::line (" ____", names.fileName);
    DiagnosticLog::line (" ____", names.folderPath);
    DiagnosticLog::line ("ref: ", names.baseName);

    if (reader != nullptr)
    {
        const auto channels = (int) reader->numChannels;
        const auto samples = (int) AudioFileLoader::framesToRead (*reader, file);

        try
        {
            // Read into a buffer nobody else sees yet, so that playback and the
            // waveform views only ever meet a complete source.
            auto buffer =
                std::make_shared<juce::AudioBuffer<float>> (LargeBuffers::audio (channels, samples));
            // A cancel throws between two pieces, where a long track's memory is also kept bounded.
            const auto throwIfCancelled = [this]
            {
                // Cancelling leaves through the JobCancelled exception caught below, not through
                // the return value.
                progress.throwIfCancelled();
                return false;
            };
            // Reading (decoding) is most of a load; the fingerprint goes over the
            // samples once more, and the rest of the way is its.
            constexpr float readShare = 0.75f;
            // Example: half the file read shows 0.375; half the fingerprint done shows 0.875.
            const auto reportRead = [fractionRead] (float fraction)
            {
                if (fractionRead != nullptr)
                    fractionRead->store (readShare * fraction);
            };
            const auto reportHashed = [fractionRead] (float fraction)
            {
                if (fractionRead != nullptr)
                    fractionRead->store (readShare + (1.0f - readShare) * fraction);
            };
            if (AudioFileLoader::readInPieces (*reader, *buffer, samples, throwIfCancelled, reportRead))
            {
                // Fingerprinting also goes through progress, so a cancel during it throws as well
                // and nothing below runs.
                const RecipeSource identity{names.fileName, samples, reader->sampleRate, channels,
                                            SourceFingerprint::of (*buffer, progress, reportHashed)};
                // The old result is forgotten before the new source is published, so no result is
                // ever paired with a source it was not made from.
                forgetResult();
                setFileNames (file);
                {
                    const std::scoped_lock lock (textMutex);
                    loadedSource = identity;
                    loadWarning = AudioFileLoader::shortfall (*reader, file);
                }
                // Ownership of the buffer moves to the shared atomic; only from here do playback
                // and views see it.
                publishLoadedBuffer (std::move (buffer), channels, samples, reader->sampleRate);
                reference.setPlaybackRate (reader->sampleRate);
                loaded = true;
                DiagnosticLog::line (samples);
            }
            else
            {
                DiagnosticLog::line ("Could not read ", names.fullPath);
            }
        }
        catch (const std::bad_alloc&)
        {
            // On bad_alloc the buffer being filled is released, and the previous source, names and
            // result stay as they were.
            DiagnosticLog::line ("Not enough memory to load ", names.fullPath);
        }
        catch (const JobCancelled&)
        {
            cancelled = true;
            DiagnosticLog::line ("Loading cancelled");
        }
    }

    reader.reset();
    // The outcome flags are stored before the state changes, so a poller that sees the new state
    // reads this load's flags.
    lastLoadOk.store (loaded);
    lastJobCancelled.store (cancelled);
    // A failed or cancelled load returns to the state saved when the job began.
    setState (loaded ? ProcessorState::Loaded : stateBeforeJob.load());
    notifyListener();
}

void Processor::loadThreadEntry()
{
    loadFile (juce::File (getPathToLoad()));
}

int Processor::processingStages() const
{
    // Stereo sources run one stage more (14 rather than 13), and the progress bar is sized from
    // this count.
    return getSourceBuffer()->getNumChannels() == 2 ? 14 : 13;
}

void Processor::process()
{
    if (state.load() != ProcessorState::Processing)
    {
        stateBeforeJob.store (state.load());
        setState (ProcessorState::Processing);
    }

    // Progress is reset for the processing stages only.
    progress.resetForJob (processingStages());
    // When the job was cancelled, the state saved at start is restored, and master has left the
    // previous result in place.
    if (master (captureRecipe (parametersForJob())))
        setState (ProcessorState::Processed);
    else if (lastJobCancelled.load())
        setState (stateBeforeJob.load());
    else
    {
        // A failed job leaves no result: the previous one was made with other settings.
        forgetResult();
        // The state still reads Processed, but with an empty processed buffer, no recipe and
        // lastJobError set.
        setState (ProcessorState::Processed);
    }
}

bool Processor::master (const Recipe& recipe, const std::optional<LoudnessTarget>& target,
                        std::optional<TrackAnalysis> sourceAnalysis)
{
    // Runs the chain into a fresh buffer as long as the whole source, builds the deliverable from
    // it, and optionally analyses the source. Only when all of this succeeds does it publish
    // chain, stage input, revision, analyses and deliverable. An assist call passes its own target
    // and source analysis.
    const auto source = getSourceBuffer();

    // The new result is built where no other thread can see it; the previous one
    // stays until the new one replaces it, and stays when the job is cancelled.
    juce::String error;
    AudioBufferPtr result;
    AudioBufferPtr chain;
    bool cancelled = false;
    DeliverableMaker::Outcome outcome;
    // The worked range is derived from the recipe's selection and the source length, and is used
    // for the analyses of both source and result.
    const auto range = workedRange (recipe.selection, source->getNumSamples());

    try
    {
        // The chain's buffer starts silent and covers the full source length, even when only a
        // selection is worked.
        chain = std::make_shared<juce::AudioBuffer<float>> (
            LargeBuffers::silent (source->getNumChannels(), source->getNumSamples()));

        const auto selection = recipe.selection.value_or (RecipeSelection{});
        const MasteringInput input{*source,         sampleRate.load(), recipe.selection.has_value(),
                                   selection.start, selection.end,     recipe.positions};
        error = MasteringJob (input, progress).run (*chain);

        if (error.isEmpty())
        {
            outcome =
                deliverables.make (chain, sampleRate.load(), {&input, reference.get()}, progress, target);
            error = outcome.error;
            result = outcome.deliverable;
        }
        // The source is analysed only when comparisons are on and the caller has not supplied an
        // analysis.
        if (error.isEmpty() && comparesResults.load() && !sourceAnalysis.has_value())
        {
            sourceAnalysis = TrackAnalyser::analyse (*source, sampleRate.load(), range.getStart(),
                                                     range.getEnd(), progress.cancelFlag());
            // The analysis receives the cancel flag; this line turns a request made during it into
            // JobCancelled, so a partial analysis is never kept.
            progress.throwIfCancelled();
        }
    }
    catch (const std::bad_alloc&)
    {
        // A memory failure becomes an ordinary error, so the caller treats it like any other
        // failed job.
        error = "Not enough memory to process this track.";
    }
    catch (const JobCancelled&)
    {
        cancelled = true;
    }

    if (cancelled)
        DiagnosticLog::line ("Processing cancelled");
    else if (error.isNotEmpty())
        DiagnosticLog::line ("Processing failed: ", error);

    // The error is stored even when it is empty, which clears the message of an earlier job. The
    // recipe changes only on success.
    const bool succeeded = !cancelled && error.isEmpty();
    {
        const std::scoped_lock lock (textMutex);
        lastJobError = error;
        if (succeeded)
            resultRecipe = recipe;
    }
    lastJobCancelled.store (cancelled);

    if (succeeded)
    {
        // The chain output and stage input are kept so that the output stage can be rerun or a
        // save can resample without running the chain again.
        chainOutput.store (chain);
        stageInput.store (outcome.stageInput);
        deliverableRevision.store (outcome.revision);
        // Analyses are replaced before the deliverable is published.
        analyseResult (result, range, std::move (sourceAnalysis), outcome.ceilingCutDb);
        processedBuffer.store (std::move (result));
    }
    return succeeded;
}

void Processor::analyseResult (const AudioBufferPtr& deliverable, juce::Range<int> range,
                               std::optional<TrackAnalysis> sourceAnalysis, std::optional<double> cutDb)
{
    // With comparisons off, any earlier analyses stay untouched.
    if (!comparesResults.load())
        return;

    auto analyses = std::make_shared<ResultAnalyses>();
    // A rerun of the output stage passes no source analysis; the source has not changed, so the
    // previous one is carried over.
    if (const auto previous = resultAnalyses.load(); previous != nullptr && !sourceAnalysis.has_value())
        analyses->source = previous->source;
    else
        analyses->source = std::move (sourceAnalysis);

    analyses->result =
        TrackAnalyser::analyse (*deliverable, sampleRate.load(), range.getStart(), range.getEnd());
    analyses->ceilingCutDb = cutDb;
    resultAnalyses.store (std::move (analyses));
    resultAnalysesRevision.fetch_add (1);
}

TonalComparison Processor::getTonalComparison() const
{
    TonalComparison comparison;
    if (const auto analyses = resultAnalyses.load())
    {
        comparison.source = analyses->source;
        comparison.result = analyses->result;
        comparison.ceilingCutDb = analyses->ceilingCutDb;
    }
    // Distances are filled only when a reference is loaded.
    if (const auto loaded = reference.get())
    {
        comparison.reference = loaded->analysis;
        const auto distanceTo = [&loaded] (const std::optional<TrackAnalysis>& analysis)
        {
            // A side that has no analysis gets no distance.
            return analysis.has_value()
                       ? TonalDistance::between (analysis->balanceDb, loaded->analysis.balanceDb)
                       : std::nullopt;
        };
        comparison.sourceToReference = distanceTo (comparison.source);
        comparison.resultToReference = distanceTo (comparison.result);
    }
    return comparison;
}

//==============================================================================
void Processor::loadReference (const juce::File& file)
{
    reference.load (file);
}

void Processor::clearReference()
{
    reference.clear();
}

juce::String Processor::getAssistRefusal() const
{
    // An empty string means ASSIST may start. The checks run in order: a missing track is reported
    // before a missing target.
    if (getSourceBuffer()->getNumSamples() == 0)
        return "ASSIST needs a track: load one first";

    const auto loaded = reference.get();
    // The loudness target comes from the output settings or from the reference's analysis.
    if (!MasteringAssistant::targetFor (getOutputSettings(), loaded != nullptr ? &loaded->analysis : nullptr))
        return "ASSIST needs a loudness target: choose one, or load a reference";
    return {};
}

bool Processor::startAssist()
{
    // ASSIST starts only from Loaded or Processed.
    const auto current = state.load();
    if (current != ProcessorState::Loaded && current != ProcessorState::Processed)
        return false;
    if (getAssistRefusal().isNotEmpty() || !tryBeginJob())
        return false;

    // Cleared before the job starts, so the outcome of an earlier run cannot be taken for this
    // one.
    assistOutcomeWaiting.store (false);
    stateBeforeJob.store (current);
    setState (ProcessorState::Processing);
    startWorker (&Processor::assist);
    return true;
}

std::optional<AssistOutcome> Processor::takeAssistOutcome()
{
    // exchange lets exactly one caller take each outcome.
    if (!assistOutcomeWaiting.exchange (false))
        return std::nullopt;
    return *assistOutcome.load();
}

void Processor::showAssistProgress (float fraction, int assistStages)
{
    // The search's share of the bar, in whole stages and a fraction of the next;
    // the processing after it counts its stages from there.
    const float stages = fraction * (float) assistStages;
    // Example with 28 assist stages: a fraction of 0.4 gives 11.2 stages, so 11 whole stages and
    // 0.2 of the next. At 1.0 the min keeps it at 28.
    const int whole = std::min (assistStages, (int) stages);
    progress.stagesBefore.store (whole);
    progress.stageProgress.store (stages - (float) whole);
    progress.passProgress.store (fraction);
    progress.setStageText ("Assisting");
    // The screen repaints its bars when the work counter moves.
    progress.workCounter.fetch_add (1);
}

void Processor::assist()
{
    // The search is given a fixed multiple of the processing stages, and the processing that
    // follows adds its own stages after them.
    const int assistStages = assistStagesPerProcessingStage * processingStages();
    progress.resetForJob (assistStages + processingStages());
    showAssistProgress (0.0f, assistStages);

    // What the job reads, once: the search and the processing after it work on
    // the same range, and the recipe of the result records it.
    auto recipe = captureRecipe (parametersForJob());
    const auto selection = recipe.selection.value_or (RecipeSelection{});
    const auto source = getSourceBuffer();
    const auto loaded = reference.get();
    const auto settings = getOutputSettings();
    const AssistRequest request{*source,
                                sampleRate.load(),
                                recipe.selection.has_value(),
                                selection.start,
                                selection.end,
                                recipe.positions,
                                {},
                                settings,
                                loaded != nullptr ? &loaded->analysis : nullptr};

    AssistOutcome assisted;
    try
    {
        // The progress callback runs on this worker thread while the search proceeds.
        assisted = MasteringAssistant::run (request, progress.cancelFlag(),
                                            [this, assistStages] (float fraction)
                                            { showAssistProgress (fraction, assistStages); });
    }
    catch (const std::bad_alloc&)
    {
        assisted.error = "Not enough memory to assist this track.";
    }

    bool succeeded = false;
    // A cancel takes precedence over any error the interrupted search returned.
    if (progress.isCancelRequested())
    {
        lastJobCancelled.store (true);
        {
            // An error of an earlier job would be taken for this one's.
            const std::scoped_lock lock (textMutex);
            lastJobError.clear();
        }
        DiagnosticLog::line ("Assist cancelled");
    }
    else if (assisted.failed())
    {
        lastJobCancelled.store (false);
        {
            const std::scoped_lock lock (textMutex);
            lastJobError = assisted.error;
        }
        DiagnosticLog::line ("Assist failed: ", assisted.error);
    }
    else
    {
        juce::String chosen;
        // Logs only the knobs the assistant sets, each with nine decimal places.
        for (size_t knob = 0; knob < assisted.positions.size(); ++knob)
            if (MasteringAssistant::chooses ((ParameterIndex) knob))
                chosen << " " << parameterKeys[knob] << "=" << juce::String (assisted.positions[knob], 9);
        DiagnosticLog::line ("Assist chose", chosen, " after ", assisted.chainTrials, " trials of the chain");

        // The bar is filled to the end of the search before processing starts counting its own
        // stages.
        showAssistProgress (1.0f, assistStages);
        // Remembered so that settings changed by the user during the job are not overwritten
        // below.
        const int revisionBefore = deliverables.getRevision();
        recipe.positions = assisted.positions;
        succeeded = master (recipe, assisted.target, assisted.source);
        // The target is applied to the output settings only when master succeeded, the target
        // differs from the current one, and nobody changed the settings in the meantime.
        if (succeeded && assisted.target != settings.target && deliverables.getRevision() == revisionBefore)
        {
            // B aims at the reference's loudness: the output settings take it, and B
            // stays up to date with them.
            auto aimed = settings;
            aimed.target = assisted.target;
            deliverables.setSettings (aimed);
            deliverableRevision.store (deliverables.getRevision());
        }
    }

    if (succeeded)
    {
        // The outcome is stored before the flag is set, so a taker that sees the flag finds this
        // outcome.
        assistOutcome.store (std::make_shared<const AssistOutcome> (std::move (assisted)));
        assistOutcomeWaiting.store (true);
        setState (ProcessorState::Processed);
    }
    else
    {
        // A failed or cancelled assist returns to Loaded or Processed as it was, and the previous
        // result stays.
        setState (stateBeforeJob.load());
    }
}

//==============================================================================
bool Processor::tryBeginJob()
{
    // Only one caller can move busy from false to true; every other caller is refused until the
    // worker clears it.
    bool expected = false;
    if (!busy.compare_exchange_strong (expected, true))
        return false;

    // The previous worker has finished its job; only its return is left to wait for.
    if (worker.joinable())
        worker.join();

    // Clears the cancel request so that a cancel aimed at the previous job does not stop this one.
    progress.clearCancelRequest();
    return true;
}

void Processor::startWorker (void (Processor::*job)())
{
    // busy is cleared only after the job returns; the thread stays joinable until the next
    // tryBeginJob or waitUntilIdle joins it.
    worker = std::thread (
        [this, job]
        {
            (this->*job)();
            busy.store (false);
        });
}

bool Processor::startLoad()
{
    if (!tryBeginJob())
        return false;

    // A load may start from any state, and that state is saved so that a failed load can return to
    // it.
    stateBeforeJob.store (state.load());
    setState (ProcessorState::Loading);
    startWorker (&Processor::loadThreadEntry);
    return true;
}

bool Processor::startProcessing()
{
    const auto current = state.load();
    if (current != ProcessorState::Loaded && current != ProcessorState::Processed)
        return false;

    if (!tryBeginJob())
        return false;

    stateBeforeJob.store (current);
    setState (ProcessorState::Processing);
    startWorker (&Processor::process);
    return true;
}

void Processor::cancelJob()
{
    // Does nothing when idle. Otherwise it raises the progress cancel flag and interrupts the
    // deliverable maker, which may be in the middle of its own work.
    if (busy.load())
    {
        progress.requestCancel();
        deliverables.interrupt();
    }
}

void Processor::waitUntilIdle()
{
    // Blocks until the current worker, if any, has returned.
    if (worker.joinable())
        worker.join();
}

//==============================================================================
void Processor::setOutputSettings (const OutputSettings& settings)
{
    deliverables.setSettings (settings);
}

void Processor::setMatching (const ReferenceMatching::Settings& settings)
{
    deliverables.setMatching (settings);
}

bool Processor::isDeliverableOutOfDate() const
{
    // Out of date means a processed result with a kept chain output, where either the
    // deliverable's revision is behind the maker's or the reference calls for a new curve.
    return state.load() == ProcessorState::Processed && chainOutput.load() != nullptr &&
           (deliverableRevision.load() != deliverables.getRevision() ||
            deliverables.wantsNewCurve (reference.get()));
}

bool Processor::startOutputStage()
{
    // The state stays Processed during a rerun, so no state change is published.
    if (!isDeliverableOutOfDate() || !tryBeginJob())
        return false;

    startWorker (&Processor::rerunOutputStage);
    return true;
}

void Processor::rerunOutputStage()
{
    const auto chain = chainOutput.load();
    const auto source = getSourceBuffer();
    std::optional<Recipe> recipe;
    {
        const std::scoped_lock lock (textMutex);
        recipe = resultRecipe;
    }
    // Without a kept chain output or recipe there is nothing to rerun, and the earlier deliverable
    // stays.
    if (chain == nullptr || source == nullptr || !recipe.has_value())
        return;
    try
    {
        // The stages before the output stage run on the job B was made from.
        const auto selection = recipe->selection.value_or (RecipeSelection{});
        const MasteringInput input{*source,         sampleRate.load(), recipe->selection.has_value(),
                                   selection.start, selection.end,     recipe->positions};
        publishDeliverable (
            deliverables.make (chain, sampleRate.load(), {&input, reference.get()}, progress));
    }
    catch (const std::bad_alloc&)
    {
        // The failure is published with the maker's current revision, and the chain output is
        // cleared, so the result no longer counts as out of date and no rerun loops.
        publishDeliverable ({nullptr, deliverables.getRevision(), "Not enough memory to finish this track."});
    }
    catch (const JobCancelled&)
    {
        // Only quitting stops a rerun: B stays as it was.
    }
}

void Processor::publishDeliverable (const DeliverableMaker::Outcome& outcome)
{
    {
        const std::scoped_lock lock (textMutex);
        // Stored even when empty, which clears the error of an earlier job.
        lastJobError = outcome.error;
    }

    if (outcome.deliverable == nullptr)
    {
        DiagnosticLog::line ("Processing failed: ", outcome.error);
        chainOutput.store (nullptr);
        stageInput.store (nullptr);
        // Without a deliverable, the chain output and stage input are dropped together with it, so
        // neither a rerun nor a save can start.
        processedBuffer.store (std::make_shared<juce::AudioBuffer<float>>());
    }
    else
    {
        std::optional<RecipeSelection> selection;
        {
            const std::scoped_lock lock (textMutex);
            if (resultRecipe.has_value())
                selection = resultRecipe->selection;
        }
        // The analysis covers the same worked range as the kept recipe's selection.
        analyseResult (outcome.deliverable, workedRange (selection, outcome.deliverable->getNumSamples()),
                       std::nullopt, outcome.ceilingCutDb);
        stageInput.store (outcome.stageInput);
        processedBuffer.store (outcome.deliverable);
    }
    deliverableRevision.store (outcome.revision);
}

bool Processor::startSave (const juce::File& file, const OutputSettings& settings)
{
    // Saving needs a processed result whose deliverable matches the current settings, and no
    // running job.
    if (state.load() != ProcessorState::Processed || chainOutput.load() == nullptr ||
        isDeliverableOutOfDate() || !tryBeginJob())
        return false;

    const std::scoped_lock lock (textMutex);
    // The file and settings are written under the lock, and the worker reads them back under the
    // same lock.
    fileToSave = file;
    saveSettings = settings;
    // Reset so that a reader does not see the previous save's result while this one runs.
    lastSaveResult = juce::Result::ok();
    startWorker (&Processor::save);
    return true;
}

void Processor::save()
{
    juce::File file;
    OutputSettings settings;
    {
        const std::scoped_lock lock (textMutex);
        file = fileToSave;
        settings = saveSettings;
    }

    // A save counts as one stage.
    progress.resetForJob (1);
    progress.beginStage ("Saving " + file.getFileName());

    auto result = juce::Result::ok();
    try
    {
        const auto sourceRate = sampleRate.load();
        const auto recipe = getRecipe (settings);
        // A result forgotten since startSave leaves no recipe, and the save fails with a message.
        if (!recipe.has_value())
        {
            result = juce::Result::fail ("There is no processed track to save.");
        }
        else if (settings.rateFor (sourceRate) == sourceRate)
        {
            // B is already the deliverable at this rate.
            result = AudioFileExport::write (*processedBuffer.load(), sourceRate, file, *recipe);
        }
        else
        {
            // At a different output rate, the output stage runs again from the kept stage input at
            // the new rate, and it can be cancelled.
            const auto converted = OutputStage::run (*stageInput.load(), sourceRate, settings,
                                                     progress.cancelFlag(), &progress.stageProgress);
            result = converted.failed() ? juce::Result::fail (converted.error)
                                        : AudioFileExport::write (converted.audio,
                                                                  converted.report.sampleRate, file, *recipe);
        }
    }
    catch (const std::bad_alloc&)
    {
        result = juce::Result::fail ("Not enough memory to save this track.");
    }

    // Only the conversion stops when asked; a write under way always completes.
    const bool cancelled = result.getErrorMessage() == "cancelled";
    if (cancelled)
        DiagnosticLog::line ("Saving cancelled");
    // A write that completes counts as not cancelled.
    lastJobCancelled.store (cancelled);

    const std::scoped_lock lock (textMutex);
    // Read by getLastSaveResult under the same lock.
    lastSaveResult = result;
}

juce::Result Processor::getLastSaveResult() const
{
    const std::scoped_lock lock (textMutex);
    return lastSaveResult;
}

} // namespace tarnwell

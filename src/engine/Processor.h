#pragma once

#include "assist/MasteringAssistant.h"
#include "audiofiles/Recipe.h"
#include "common/AudioBufferPtr.h"
#include "common/MasteringParameters.h"
#include "common/OutputSettings.h"
#include "common/SharedSlot.h"
#include "engine/DeliverableMaker.h"
#include "engine/JobStatePoll.h"
#include "engine/LoadedFileNames.h"
#include "engine/ProcessorState.h"
#include "engine/ReferenceSlot.h"
#include "engine/TonalComparison.h"
#include "passes/JobProgress.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwell
{

/** Told of the load job's state changes, on the load thread. */
class ProcessorListener
{
public:
    virtual ~ProcessorListener() = default;
    virtual void processorStateChanged() {}
};

/** Runs the jobs on the track (loading, processing, the output stage's rerun and
    saving) one at a time on a worker thread, and publishes their buffers, the
    source (A) and the processed audio (B), and their state. The message thread
    polls the state and progress; nothing here calls back across threads except
    the load job's listener. */
class Processor final
{
public:
    Processor();

    /** Stops a running job and waits for it to end, so that it never outlives the
        buffers it uses; the job stops within one block of its work. */
    ~Processor();

    //==============================================================================
    // Inputs of the next job; the message thread writes them before starting it.
    std::atomic<bool> selectionOnly{false};
    std::atomic<double> selectionStart{0.0};
    std::atomic<double> selectionEnd{0.0};
    std::atomic<ProcessorListener*> listener{nullptr};

    /** Whether a processing job and an output-stage rerun also analyse A and B
        for getTonalComparison; a caller that never shows them saves the time. */
    std::atomic<bool> comparesResults{true};

    void setPathToLoad (const juce::String& path);
    juce::String getPathToLoad() const;

    /** The preset the user started from, which the next processing job's
        recipe names; empty for none. */
    void setPresetName (const juce::String& name);

    /** Positions the processing jobs use instead of the knobs' (masteringParameters):
        those chosen for this track alone, as ASSIST on the command line chooses
        them for each file of a set. Nothing: the knobs'. Before a job starts. */
    void setJobParameters (const std::optional<ParameterValues>& positions);

    //==============================================================================
    // Written by the jobs, read from any thread.
    std::atomic<int> numChannels{0};
    std::atomic<int> numSamples{0};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<ProcessorState> state{ProcessorState::Empty};
    JobProgress progress;

    AudioBufferPtr getSourceBuffer() const;

    /** B: the deliverable, the chain's output through the output stage at the
        source's rate, as it will be written. */
    AudioBufferPtr getProcessedBuffer() const;

    /** Puts newBuffer in B's place, the chain's output and the recipe as they were. Message thread. */
    void replaceProcessedBuffer (AudioBufferPtr newBuffer);

    /** Lets go of the processed result (B, the chain's output, the recipe and B's
        analysis), so that a job that would not fit beside it can run; the state
        becomes Loaded. Refused (false) while a job runs or without a result.
        Message thread. */
    bool dropResult();

    /** Whether there is a processed result made with other positions than
        positions (within half a knob step): B no longer says what they would make. Any thread. */
    bool isResultMadeWithOther (const ParameterValues& positions) const;

    LoadedFileNames getFileNames() const;

    /** The loaded source as a recipe names it: its file's name, its figures and
        the fingerprint of its samples, taken by the load job. Any thread. */
    RecipeSource getLoadedSource() const;

    /** What the last load found wrong with a file it still read (it is shorter
        than its header says), to follow the file's name; empty when nothing. */
    juce::String getLoadWarning() const;

    /** What made the processed result: the recipe its processing job captured
        when it started, with settings as the output. Nothing while there is no
        result. Any thread. */
    std::optional<Recipe> getRecipe (const OutputSettings& settings) const;

    /** The samples of a track of length samples that a job with a recipe's
        selection works on: the selection, or the whole track. */
    static juce::Range<int> workedRange (const std::optional<RecipeSelection>& selection, int length);

    /** Whether the last load job read its file. A load that fails or is cancelled
        changes nothing: the source, the result, the names and the state stay as
        they were before it. Any thread. */
    bool lastLoadSucceeded() const { return lastLoadOk.load(); }

    /** Why the last processing job left no result, or empty. Any thread. */
    juce::String getLastJobError() const;

    /** Whether the state changed since the previous call, counting every change:
        a job that starts and ends between two calls is reported too, though the
        state is the same as before it. Message thread. */
    bool hasStateChanged();

    /** The state as the last hasStateChanged call saw it. Message thread. */
    ProcessorState getSeenState() const { return poll.getSeenState(); }

    /** Whether the work counter moved since the previous call. Message thread. */
    bool hasProgressed();

    //==============================================================================
    /** The load job: reads file whole into a new source buffer, which replaces the
        source and drops the processed result once it is read. fractionRead, when
        given, moves from 0 to 1 with the pieces read and fingerprinted. Load thread. */
    void loadFile (const juce::File& file, std::atomic<float>* fractionRead = nullptr);

    /** Runs loadFile on the path stored by setPathToLoad. Load thread. */
    void loadThreadEntry();

    /** The processing job over the source, or the selected range of it. Processing thread. */
    void process();

    /** Start a job on its own thread. Each refuses (returns false) while a job
        runs, and startProcessing also unless the state is Loaded or Processed.
        Each sets the state (Loading, Processing) before it returns, so that no
        poll after it takes the job for not yet started. Message thread. */
    bool startLoad();
    bool startProcessing();

    /** Whether a job is running. Any thread. */
    bool isBusy() const { return busy.load(); }

    /** Asks the running job to stop at its next block of work. A processing job
        then publishes no result and leaves the previous one, its recipe and the
        state as they were; a load leaves everything as it was. Each writes one
        diagnostic line in place of its last ones. Does nothing while no job runs. Any thread. */
    void cancelJob();

    /** Whether the last job ended because it was asked to stop. Any thread. */
    bool wasLastJobCancelled() const { return lastJobCancelled.load(); }

    /** Blocks until the running job, if any, has ended. Message thread. */
    void waitUntilIdle();

    //==============================================================================
    // The output stage after the chain, and saving.

    /** The ceiling, loudness target and dither B and the saved files are made
        with. Changed after processing, B is out of date until the output stage
        has run again (startOutputStage); a processing job running meanwhile
        makes B with the new settings. Message thread. */
    void setOutputSettings (const OutputSettings& settings);
    OutputSettings getOutputSettings() const { return deliverables.getSettings(); }

    /** BLEND and the matching EQ's AMOUNT B and the saved files are made with,
        as the output settings: changed after processing, B is out of date until
        startOutputStage has made it again, without running the chain. Message thread. */
    void setMatching (const ReferenceMatching::Settings& settings);
    ReferenceMatching::Settings getMatching() const { return deliverables.getMatching(); }

    /** The matching EQ's curve at 100 % that AMOUNT scales: designed against
        the reference, kept once the reference is cleared until the next
        PROCESS; flat when there is none. Any thread. */
    MatchCurve getMatchCurve() const { return deliverables.getCurve(); }

    /** Whether there is a processed result whose B does not match the output
        settings, BLEND, AMOUNT or the reference the curve is matched to yet. Any thread. */
    bool isDeliverableOutOfDate() const;

    /** How far the output stage making B has got, from 0 to 1: 1 once B is
        made, less when a stop ended the stage early. Any thread. */
    float getDeliverableProgress() const { return deliverables.getStageProgress(); }

    /** Reruns the output stage alone over the chain's last output, on the worker,
        keeping the state Processed; B is replaced when it is done, and the old B
        stays meanwhile. If the settings change while it runs it starts over.
        Refused (false) while a job runs or when nothing is out of date. Message thread. */
    bool startOutputStage();

    /** Writes B to file with settings' container, word length and dither, on the
        worker; with an output rate other than the source's the output stage runs
        again from the chain's output at that rate. The progress follows it.
        Refused (false) while a job runs or B is out of date. Message thread. */
    bool startSave (const juce::File& file, const OutputSettings& settings);

    /** How the last save ended: ok, or why not ("cancelled" when asked to stop). Any thread. */
    juce::Result getLastSaveResult() const;

    //==============================================================================
    // The reference (R), in a slot of its own: loading or clearing it leaves the
    // source, the result and a running job alone, and a new source keeps it.

    /** Reads, analyses and converts file to the source's rate on the reference's
        own thread; the previous reference stays until it is done, and stays when
        file cannot be used (getReferenceError says why). Message thread. */
    void loadReference (const juce::File& file);

    /** Drops the reference. Message thread. */
    void clearReference();

    /** The reference: its names, analysis and the audio the player plays at the
        source's rate; null while there is none. Any thread but the audio thread. */
    ReferenceSlot::LoadedPtr getReference() const { return reference.get(); }

    /** Why the last reference load left the reference as it was, or empty. Any thread. */
    juce::String getReferenceError() const { return reference.getLastError(); }

    /** Whether a reference is being read or converted. Any thread. */
    bool isReferenceBusy() const { return reference.isBusy(); }

    /** Blocks until the reference's work has ended. Message thread. */
    void waitForReference() { reference.waitUntilIdle(); }

    /** The analyses of A and B over the processed range (as the last processing
        job left them, and B again after each output stage), of R, and the tonal
        distances to R. Any thread but the audio thread. */
    TonalComparison getTonalComparison() const;

    /** Counts every change of what getTonalComparison returns. Any thread. */
    int getComparisonRevision() const { return resultAnalysesRevision.load() + reference.getRevision(); }

    //==============================================================================
    // ASSIST: chooses the positions of the knobs MasteringAssistant chooses, on
    // the worker, then processes with them as PROCESS does.

    /** Why ASSIST cannot start now: nothing loaded, or neither a reference nor a
        loudness target in the output settings. Empty when it can. Message thread. */
    juce::String getAssistRefusal() const;

    /** Starts ASSIST over the source, or the selection when selectionOnly is set,
        from the knobs' positions and the output settings. Refused (false) while a
        job runs, unless the state is Loaded or Processed, or when getAssistRefusal
        says why. Sets the state Processing before it returns. One progress bar
        runs forward over the trials and the processing. Cancelled, or failed
        (getLastJobError says why), it leaves B, the recipe and the state as they
        were. Message thread. */
    bool startAssist();

    /** The outcome of the last ASSIST that ended with B processed at its
        positions, once: its positions (for the knobs), the loudness target it
        aimed at (the output settings' or the reference's), and what it missed.
        Nothing otherwise. Message thread. */
    std::optional<AssistOutcome> takeAssistOutcome();

    /** The progress bar's share of ASSIST's search; the processing has the rest. */
    static constexpr int assistStagesPerProcessingStage = 2;

private:
    void setState (ProcessorState newState);
    ParameterValues parametersForJob() const;
    bool tryBeginJob();
    void startWorker (void (Processor::*job)());
    void publishLoadedBuffer (AudioBufferPtr buffer, int channels, int samples, double rate);
    void setFileNames (const juce::File& file);
    Recipe captureRecipe (const ParameterValues& positions) const;
    void notifyListener();
    void rerunOutputStage();
    void save();
    void publishDeliverable (const DeliverableMaker::Outcome& outcome);
    bool master (const Recipe& recipe, const std::optional<LoudnessTarget>& target = {},
                 std::optional<TrackAnalysis> sourceAnalysis = {});
    void forgetResult();
    void analyseResult (const AudioBufferPtr& deliverable, juce::Range<int> range,
                        std::optional<TrackAnalysis> sourceAnalysis, std::optional<double> cutDb);
    void assist();
    void showAssistProgress (float fraction, int assistStages);
    int processingStages() const;

    SharedSlot<juce::AudioBuffer<float>> sourceBuffer;
    SharedSlot<juce::AudioBuffer<float>> processedBuffer;

    // The chain's own output, from which the output stage makes B again when the
    // output settings change, and converted files are made.
    SharedSlot<juce::AudioBuffer<float>> chainOutput;
    // What the output stage ran on for B: the chain's output blended and
    // matched, which a save at another rate converts.
    SharedSlot<juce::AudioBuffer<float>> stageInput;
    DeliverableMaker deliverables;
    std::atomic<int> deliverableRevision{-1};
    juce::File fileToSave;
    OutputSettings saveSettings;
    juce::Result lastSaveResult = juce::Result::ok();

    JobStatePoll poll;

    ReferenceSlot reference;

    /** What the last processing job and output stage found in A and B. */
    struct ResultAnalyses
    {
        std::optional<TrackAnalysis> source;
        std::optional<TrackAnalysis> result;
        std::optional<double> ceilingCutDb;
    };
    SharedSlot<const ResultAnalyses> resultAnalyses;
    std::atomic<int> resultAnalysesRevision{0};

    SharedSlot<const AssistOutcome> assistOutcome;
    std::atomic<bool> assistOutcomeWaiting{false};
    // The state a job started from, which a cancelled or failed one returns to.
    std::atomic<ProcessorState> stateBeforeJob{ProcessorState::Empty};

    mutable std::mutex textMutex;
    juce::String pathToLoad;
    std::optional<ParameterValues> jobParameters;
    LoadedFileNames fileNames;
    juce::String lastJobError;
    juce::String presetName;
    RecipeSource loadedSource;
    juce::String loadWarning;
    std::optional<Recipe> resultRecipe;

    std::atomic<bool> lastLoadOk{false};
    std::atomic<bool> lastJobCancelled{false};
    std::atomic<bool> busy{false};
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (Processor)
};

} // namespace tarnwell

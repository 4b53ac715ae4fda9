#include "engine/Processor.h"

#include "audiofiles/AudioFileExport.h"
#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/SourceFingerprint.h"
#include "chain/MasteringJob.h"
#include "common/DiagnosticLog.h"
#include "outputstage/OutputStage.h"
#include "passes/LargeBuffers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <new>

namespace tarnwell
{

namespace
{
    /** Reads frames from the start of the file into buffer a piece at a time, so
        that the job can stop between two pieces. */
    bool readInPieces (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int frames,
                       const JobProgress& progress)
    {
        constexpr int framesPerPiece = 1 << 16;
        for (int first = 0; first < frames;)
        {
            progress.throwIfCancelled();
            const int count = std::min (framesPerPiece, frames - first);
            if (!reader.read (&buffer, first, count, first, true, true))
                return false;
            first += count;
        }
        return true;
    }
} // namespace

Processor::Processor()
    : sourceBuffer (std::make_shared<juce::AudioBuffer<float>>())
    , processedBuffer (std::make_shared<juce::AudioBuffer<float>>())
{
}

Processor::~Processor()
{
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
    if (newBuffer == nullptr)
        newBuffer = std::make_shared<juce::AudioBuffer<float>>();
    processedBuffer.store (std::move (newBuffer));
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

RecipeSource Processor::getLoadedSource() const
{
    const std::scoped_lock lock (textMutex);
    return loadedSource;
}

std::optional<Recipe> Processor::getRecipe (const OutputSettings& settings) const
{
    const std::scoped_lock lock (textMutex);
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
    sourceBuffer.store (std::move (buffer));
    numChannels.store (channels);
    numSamples.store (samples);
    sampleRate.store (rate);
}

void Processor::loadFile (const juce::File& file)
{
    setState (ProcessorState::Loading);
    notifyListener();

    DiagnosticLog::line (file.getFileExtension());

    auto reader = AudioFileLoader::openReader (file);

    setFileNames (file);
    bool loaded = false;
    bool cancelled = false;
    const auto names = getFileNames();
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
            if (readInPieces (*reader, *buffer, samples, progress))
            {
                const RecipeSource identity{names.fileName, samples, reader->sampleRate, channels,
                                            SourceFingerprint::of (*buffer, progress)};
                {
                    const std::scoped_lock lock (textMutex);
                    loadedSource = identity;
                }
                publishLoadedBuffer (std::move (buffer), channels, samples, reader->sampleRate);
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
            DiagnosticLog::line ("Not enough memory to load ", names.fullPath);
        }
        catch (const JobCancelled&)
        {
            cancelled = true;
            DiagnosticLog::line ("Loading cancelled");
        }
    }

    reader.reset();
    lastLoadOk.store (loaded);
    lastJobCancelled.store (cancelled);
    setState (ProcessorState::Loaded);
    notifyListener();
}

void Processor::loadThreadEntry()
{
    loadFile (juce::File (getPathToLoad()));
}

void Processor::process()
{
    if (state.load() != ProcessorState::Processing)
        setState (ProcessorState::Processing);

    const auto source = getSourceBuffer();
    progress.resetForJob (source->getNumChannels() == 2 ? 14 : 13);

    // Until the job ends, readers of the processed buffer see an empty one: the
    // new result is built where no other thread can see it.
    processedBuffer.store (std::make_shared<juce::AudioBuffer<float>>());
    chainOutput.store (nullptr);

    juce::String error;
    AudioBufferPtr result;
    bool cancelled = false;

    // What the job reads, once: the recipe of its result records exactly this.
    const auto positions = parametersForJob();
    const auto recipe = captureRecipe (positions);
    {
        const std::scoped_lock lock (textMutex);
        resultRecipe.reset();
    }

    try
    {
        result = std::make_shared<juce::AudioBuffer<float>> (
            MasteringJob::makeSilentBuffer (source->getNumChannels(), source->getNumSamples(), progress));

        const auto selection =
            recipe.selection.value_or (RecipeSelection{selectionStart.load(), selectionEnd.load()});
        const MasteringInput input{*source,         sampleRate.load(), recipe.selection.has_value(),
                                   selection.start, selection.end,     positions};
        error = MasteringJob (input, progress).run (*result);

        if (error.isEmpty())
        {
            chainOutput.store (result);
            const auto outcome = deliverables.make (result, sampleRate.load(), progress);
            error = outcome.error;
            result = outcome.deliverable;
            deliverableRevision.store (outcome.revision);
        }
    }
    catch (const std::bad_alloc&)
    {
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

    if (cancelled || error.isNotEmpty())
    {
        result = std::make_shared<juce::AudioBuffer<float>>();
        chainOutput.store (nullptr);
    }

    {
        const std::scoped_lock lock (textMutex);
        lastJobError = error;
        if (!cancelled && error.isEmpty())
            resultRecipe = recipe;
    }

    lastJobCancelled.store (cancelled);
    processedBuffer.store (std::move (result));

    // A cancelled job leaves the track as loaded, with nothing processed.
    setState (cancelled ? ProcessorState::Loaded : ProcessorState::Processed);
}

//==============================================================================
bool Processor::tryBeginJob()
{
    bool expected = false;
    if (!busy.compare_exchange_strong (expected, true))
        return false;

    // The previous worker has finished its job; only its return is left to wait for.
    if (worker.joinable())
        worker.join();

    progress.clearCancelRequest();
    return true;
}

void Processor::startWorker (void (Processor::*job)())
{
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

    setState (ProcessorState::Processing);
    startWorker (&Processor::process);
    return true;
}

void Processor::cancelJob()
{
    if (busy.load())
    {
        progress.requestCancel();
        deliverables.interrupt();
    }
}

void Processor::waitUntilIdle()
{
    if (worker.joinable())
        worker.join();
}

//==============================================================================
void Processor::setOutputSettings (const OutputSettings& settings)
{
    deliverables.setSettings (settings);
}

bool Processor::isDeliverableOutOfDate() const
{
    return state.load() == ProcessorState::Processed && chainOutput.load() != nullptr &&
           deliverableRevision.load() != deliverables.getRevision();
}

bool Processor::startOutputStage()
{
    if (!isDeliverableOutOfDate() || !tryBeginJob())
        return false;

    startWorker (&Processor::rerunOutputStage);
    return true;
}

void Processor::rerunOutputStage()
{
    const auto chain = chainOutput.load();
    try
    {
        publishDeliverable (deliverables.make (chain, sampleRate.load(), progress));
    }
    catch (const std::bad_alloc&)
    {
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
        lastJobError = outcome.error;
    }

    if (outcome.deliverable == nullptr)
    {
        DiagnosticLog::line ("Processing failed: ", outcome.error);
        chainOutput.store (nullptr);
        processedBuffer.store (std::make_shared<juce::AudioBuffer<float>>());
    }
    else
    {
        processedBuffer.store (outcome.deliverable);
    }
    deliverableRevision.store (outcome.revision);
}

bool Processor::startSave (const juce::File& file, const OutputSettings& settings)
{
    if (state.load() != ProcessorState::Processed || chainOutput.load() == nullptr ||
        isDeliverableOutOfDate() || !tryBeginJob())
        return false;

    const std::scoped_lock lock (textMutex);
    fileToSave = file;
    saveSettings = settings;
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

    progress.resetForJob (1);
    progress.beginStage ("Saving " + file.getFileName());

    auto result = juce::Result::ok();
    try
    {
        const auto sourceRate = sampleRate.load();
        const auto recipe = getRecipe (settings);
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
            const auto converted = OutputStage::run (*chainOutput.load(), sourceRate, settings,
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
    lastJobCancelled.store (cancelled);

    const std::scoped_lock lock (textMutex);
    lastSaveResult = result;
}

juce::Result Processor::getLastSaveResult() const
{
    const std::scoped_lock lock (textMutex);
    return lastSaveResult;
}

} // namespace tarnwell

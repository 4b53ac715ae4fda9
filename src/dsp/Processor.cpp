/*
 * Owns the source and processed audio buffers and runs one load job or one processing job at a
 * time on a worker thread. startLoad and startProcessing claim the busy flag through tryBeginJob,
 * which also joins the previous thread. They then start a new thread through startWorker, which
 * clears busy when the job returns. Buffers pass through SharedSlot, so a reader gets either the
 * old buffer or a finished new one, and the text fields share textMutex. The message thread polls
 * state and the work counter through hasStateChanged and hasProgressed.
 */
#include "dsp/Processor.h"

#include "common/DiagnosticLog.h"
#include "dsp/AudioFileLoader.h"
#include "dsp/MasteringJob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <new>

namespace tarnwell
{

Processor::Processor (juce::File dataFolder)
    : applicationDataFolder (std::move (dataFolder))
    , sourceBuffer (std::make_shared<juce::AudioBuffer<float>>())
    , processedBuffer (std::make_shared<juce::AudioBuffer<float>>())
{
}

Processor::~Processor()
{
    // Joining here keeps the worker from running on after the buffers and progress it uses are
    // destroyed.
    if (worker.joinable())
        worker.join();
}

juce::File Processor::defaultApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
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
    // Null is replaced by an empty buffer, so the slot stays non-null, as it does for every other
    // store in this file.
    if (newBuffer == nullptr)
        newBuffer = std::make_shared<juce::AudioBuffer<float>>();
    processedBuffer.store (std::move (newBuffer));
}

LoadedFileNames Processor::getFileNames() const
{
    const std::scoped_lock lock (textMutex);
    return fileNames;
}

juce::String Processor::getLastJobError() const
{
    const std::scoped_lock lock (textMutex);
    return lastJobError;
}

bool Processor::hasStateChanged()
{
    // lastSeenState is a plain member, so only the message thread may call this. The first call
    // reports a change only if state has left Empty.
    const auto current = state.load();
    const bool changed = current != lastSeenState;
    lastSeenState = current;
    return changed;
}

bool Processor::hasProgressed()
{
    const auto current = progress.workCounter.load();
    const bool changed = current != lastSeenWorkCounter;
    lastSeenWorkCounter = current;
    return changed;
}

//==============================================================================
void Processor::notifyListener()
{
    // The listener runs on the load thread; when no listener is set, the call is skipped.
    if (auto* l = listener.load())
        l->processorStateChanged();
}

void Processor::setFileNames (const juce::File& file)
{
    LoadedFileNames names;
    names.fileName = file.getFileName();
    names.fullPath = file.getFullPathName();
    // folderPath is the full path minus the file name, with the separator kept: /music/song.wav
    // gives /music/.
    names.folderPath = names.fullPath.dropLastCharacters (names.fileName.length());
    names.fileExtension = file.getFileExtension();
    names.baseName = file.getFileNameWithoutExtension();

    const std::scoped_lock lock (textMutex);
    fileNames = names;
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
    // Listeners hear Loading first and then Loaded, whether or not the read worked; lastLoadOk
    // tells the two cases apart.
    state.store (ProcessorState::Loading);
    notifyListener();

    DiagnosticLog::line (file.getFileExtension());

    auto reader = AudioFileLoader::openReader (file);

    setFileNames (file);
    bool loaded = false;
    const auto names = getFileNames();
    DiagnosticLog::line (" ____", names.fileName);
    DiagnosticLog::line (" ____", names.folderPath);
    DiagnosticLog::line ("ref: ", names.baseName);

    if (reader != nullptr)
    {
        const auto channels = (int) reader->numChannels;
        // The frame count comes from AudioFileLoader rather than straight from the reader, and the
        // buffer is sized to that count.
        const auto samples = (int) AudioFileLoader::framesToRead (*reader, file);

        try
        {
            // Read into a buffer nobody else sees yet, so that playback and the
            // waveform views only ever meet a complete source.
            auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
            // Reads from frame 0 of the file into the start of the buffer, asking for both the
            // left and the right channel.
            if (reader->read (buffer.get(), 0, samples, 0, true, true))
            {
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
    }

    // The reader is destroyed before the state changes, so it is gone before listeners act on
    // Loaded.
    reader.reset();
    lastLoadOk.store (loaded);
    state.store (ProcessorState::Loaded);
    notifyListener();
}

void Processor::loadThreadEntry()
{
    loadFile (juce::File (getPathToLoad()));
}

void Processor::process()
{
    state.store (ProcessorState::Processing);

    const auto source = getSourceBuffer();
    // Stereo sources get 14 stages and all others 13, which sets the denominator of the job total.
    progress.resetForJob (source->getNumChannels() == 2 ? 14 : 13);

    // Until the job ends, readers of the processed buffer see an empty one: the
    // new result is built where no other thread can see it.
    processedBuffer.store (std::make_shared<juce::AudioBuffer<float>>());

    juce::String error;
    AudioBufferPtr result;

    try
    {
        result =
            std::make_shared<juce::AudioBuffer<float>> (source->getNumChannels(), source->getNumSamples());
        result->clear();

        // The inputs are read once here, so changes the message thread makes during the job do not
        // reach it.
        const MasteringInput input{*source,
                                   sampleRate.load(),
                                   selectionOnly.load(),
                                   selectionStart.load(),
                                   selectionEnd.load(),
                                   readMasteringParameters()};
        error = MasteringJob (input, progress).run (*result);
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to process this track.";
    }

    // On failure the result is replaced by an empty buffer, so a partly written one is never
    // published.
    if (error.isNotEmpty())
    {
        DiagnosticLog::line ("Processing failed: ", error);
        result = std::make_shared<juce::AudioBuffer<float>>();
    }

    {
        const std::scoped_lock lock (textMutex);
        lastJobError = error;
    }

    // The result is stored before state becomes Processed, so a poller that sees Processed finds
    // the new buffer.
    processedBuffer.store (std::move (result));
    state.store (ProcessorState::Processed);
}

//==============================================================================
bool Processor::tryBeginJob()
{
    bool expected = false;
    // The compare-exchange lets only one caller win when two starts race; the loser sees busy
    // already true and returns false.
    if (!busy.compare_exchange_strong (expected, true))
        return false;

    // The previous worker has finished its job; only its return is left to wait for.
    if (worker.joinable())
        worker.join();

    return true;
}

void Processor::startWorker (void (Processor::*job)())
{
    // Clearing busy is the thread's last act, so the join in the next tryBeginJob waits only for
    // the thread to exit.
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
    // Processing needs loaded audio, so the Empty, Loading and Processing states are refused.
    if (current != ProcessorState::Loaded && current != ProcessorState::Processed)
        return false;

    if (!tryBeginJob())
        return false;

    startWorker (&Processor::process);
    return true;
}

void Processor::waitUntilIdle()
{
    // With no thread started, or the last one already joined, this returns at once.
    if (worker.joinable())
        worker.join();
}

//==============================================================================
bool Processor::loadPresets()
{
    presets.load (applicationDataFolder);
    return true;
}

bool Processor::savePresets()
{
    presets.save();
    return true;
}

} // namespace tarnwell

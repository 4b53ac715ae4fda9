#pragma once

#include "common/AudioBufferPtr.h"
#include "common/SharedSlot.h"
#include "dsp/JobProgress.h"
#include "presets/PresetLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwell
{

enum class ProcessorState : int
{
    Empty = 0,
    Loading = 1,
    Loaded = 2,
    Processing = 3,
    Processed = 4
};

/** Told of the load job's state changes, on the load thread. */
class ProcessorListener
{
public:
    virtual ~ProcessorListener() = default;
    virtual void processorStateChanged() {}
};

/** The names of the last file a load job was given. */
struct LoadedFileNames
{
    juce::String fileName;
    juce::String fullPath;
    juce::String folderPath;
    juce::String fileExtension;
    juce::String baseName;
};

/** Holds the source (A) and processed (B) audio and the preset list, and runs the
    load and processing jobs, one at a time, each on a worker thread of its own.
    The message thread polls the state and progress; nothing here calls back
    across threads except the load job's listener. */
class Processor final
{
public:
    /** The data folder of the presets lives below applicationDataFolder. */
    explicit Processor (juce::File applicationDataFolder = defaultApplicationDataFolder());

    /** Waits for a running job, so that it never outlives the buffers it uses. */
    ~Processor();

    static juce::File defaultApplicationDataFolder();

    //==============================================================================
    // Inputs of the next job; the message thread writes them before starting it.
    std::atomic<bool> selectionOnly{false};
    std::atomic<double> selectionStart{0.0};
    std::atomic<double> selectionEnd{0.0};
    std::atomic<ProcessorListener*> listener{nullptr};

    void setPathToLoad (const juce::String& path);
    juce::String getPathToLoad() const;

    //==============================================================================
    // Written by the jobs, read from any thread.
    std::atomic<int> numChannels{0};
    std::atomic<int> numSamples{0};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<ProcessorState> state{ProcessorState::Empty};
    JobProgress progress;

    AudioBufferPtr getSourceBuffer() const;
    AudioBufferPtr getProcessedBuffer() const;

    /** The load sequence drops the processed result before a new load. Message thread. */
    void replaceProcessedBuffer (AudioBufferPtr newBuffer);

    LoadedFileNames getFileNames() const;

    /** Whether the last load job read its file; after a failed load the previous source stays. Any thread. */
    bool lastLoadSucceeded() const { return lastLoadOk.load(); }

    /** Why the last processing job left no result, or empty. Any thread. */
    juce::String getLastJobError() const;

    /** Whether state differs from the value seen at the previous call. Message thread. */
    bool hasStateChanged();

    /** Whether the work counter moved since the previous call. Message thread. */
    bool hasProgressed();

    //==============================================================================
    /** The load job: reads file whole into a new source buffer. Load thread. */
    void loadFile (const juce::File& file);

    /** Runs loadFile on the path stored by setPathToLoad. Load thread. */
    void loadThreadEntry();

    /** The processing job over the source, or the selected range of it. Processing thread. */
    void process();

    /** Start a job on its own thread. Each refuses (returns false) while a job
        runs, and startProcessing also unless the state is Loaded or Processed.
        Message thread. */
    bool startLoad();
    bool startProcessing();

    /** Whether a job is running. Any thread. */
    bool isBusy() const { return busy.load(); }

    /** Blocks until the running job, if any, has ended. Message thread. */
    void waitUntilIdle();

    //==============================================================================
    // Presets (message thread only).
    PresetLibrary presets;
    bool loadPresets();
    bool savePresets();

private:
    bool tryBeginJob();
    void startWorker (void (Processor::*job)());
    void publishLoadedBuffer (AudioBufferPtr buffer, int channels, int samples, double rate);
    void setFileNames (const juce::File& file);
    void notifyListener();

    juce::File applicationDataFolder;

    SharedSlot<juce::AudioBuffer<float>> sourceBuffer;
    SharedSlot<juce::AudioBuffer<float>> processedBuffer;

    ProcessorState lastSeenState = ProcessorState::Empty;
    int lastSeenWorkCounter = 0;

    mutable std::mutex textMutex;
    juce::String pathToLoad;
    LoadedFileNames fileNames;
    juce::String lastJobError;

    std::atomic<bool> lastLoadOk{false};
    std::atomic<bool> busy{false};
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (Processor)
};

} // namespace tarnwell

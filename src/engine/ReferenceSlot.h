#pragma once

#include "analysis/TrackAnalysis.h"
#include "common/AudioBufferPtr.h"
#include "common/SharedSlot.h"
#include "engine/LoadedFileNames.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwell
{

/** The reference (R): a released song the user compares the master with. It is
    read whole at its own rate and channels and analysed there, and converted
    with libsoxr to the rate the source plays at. Its work runs on a thread of
    its own, so that loading or clearing it never waits for, nor disturbs, the
    processor's jobs; a new request stops the work under way at its next block. */
class ReferenceSlot final
{
public:
    /** One loaded reference; never changed once published. */
    struct Loaded
    {
        LoadedFileNames names;
        double sampleRate = 0.0;
        int channels = 0;
        int length = 0;

        /** The file as read, at its own rate, and its analysis over the whole of it. */
        AudioBufferPtr audio;
        TrackAnalysis analysis;

        /** What the player plays: the file at playbackRate. */
        AudioBufferPtr playback;
        double playbackRate = 0.0;
    };

    using LoadedPtr = std::shared_ptr<const Loaded>;

    ReferenceSlot() = default;

    /** Stops the work under way and waits for it. */
    ~ReferenceSlot();

    /** Reads, analyses and converts file; until that is done the previous
        reference stays, and it stays too when file cannot be used. Message thread. */
    void load (const juce::File& file);

    /** Drops the reference, stopping a load under way. Message thread. */
    void clear();

    /** The rate the reference is to play at: the source's. A reference at
        another rate is converted again. Any thread but the audio thread. */
    void setPlaybackRate (double rate);

    /** The reference, or null. Any thread but the audio thread. */
    LoadedPtr get() const { return current.load(); }

    /** Why the last load left the reference as it was, or empty. Any thread. */
    juce::String getLastError() const;

    /** Counts every change of the reference and every failed load. Any thread. */
    int getRevision() const { return revision.load(); }

    /** Whether a load or a conversion is under way. Any thread. */
    bool isBusy() const { return busy.load(); }

    /** Blocks until the work under way has ended. Message thread. */
    void waitUntilIdle();

    /** What a reference that cannot be used is reported with. */
    static juce::String unreadableMessage (const juce::String& fullPath);

private:
    /** Stops and joins the worker; the caller holds controlMutex. */
    void stopWorker();

    /** Starts the worker on what is pending; the caller holds controlMutex. */
    void startWorker();

    void work (std::optional<juce::File> file, double rate);
    LoadedPtr read (const juce::File& file, double rate, juce::String& error) const;
    bool convertFor (Loaded& loaded, double rate) const;
    void publish (LoadedPtr loaded);
    void fail (const juce::String& message);

    SharedSlot<const Loaded> current;

    mutable std::mutex errorMutex;
    juce::String lastError;

    std::mutex controlMutex;
    std::optional<juce::File> pendingFile;
    double playbackRate = 0.0;
    std::thread worker;

    // Set by the worker once the pending file has been read or refused, so that
    // a later restart does not read it again.
    std::atomic<bool> fileSettled{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> busy{false};
    std::atomic<int> revision{0};

    JUCE_DECLARE_NON_COPYABLE (ReferenceSlot)
};

} // namespace tarnwell

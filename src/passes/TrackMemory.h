#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwell
{

/** Memory for the track-length buffers of one job that would not fit in the
    computer's memory: each buffer is a shared mapping of its own temporary file,
    made unlinked (O_TMPFILE) so that nothing is left behind however the process
    ends. A releaser thread hands the mapped pages back to the file every few
    milliseconds; the data stays in the file (and the page cache) and comes back
    on the next touch, so the resident part stays small whatever the track's
    length, while the buffers are used exactly as buffers in memory are.

    While a TrackMemory::Use exists on a thread, LargeBuffers takes that thread's
    large buffers from it. The TrackMemory must outlive every buffer taken from it.
    Linux only; elsewhere no folder can hold its files. */
class TrackMemory final
{
public:
    /** Files go to folder, which canHoldFiles must have accepted. */
    explicit TrackMemory (const juce::File& folder);
    ~TrackMemory();

    TrackMemory (const TrackMemory&) = delete;
    TrackMemory& operator= (const TrackMemory&) = delete;

    /** Whether unlinked temporary files can be made in folder. */
    static bool canHoldFiles (const juce::File& folder);

    /** Whether folder's files live in memory (tmpfs, ramfs): files there bound
        nothing, since their pages stay in memory or swap. */
    static bool keepsFilesInMemory (const juce::File& folder);

    /** The bytes free for files in folder, or -1 when it cannot be told. */
    static juce::int64 freeBytes (const juce::File& folder);

    /** bytes of zeros backed by a file of their own, with its blocks reserved.
        Throws std::bad_alloc when the file cannot be made or grown; failure()
        then says why. Any thread. */
    void* allocate (size_t bytes);

    /** Gives back memory from allocate on any live TrackMemory; false, doing
        nothing, when data came from none of them. Any thread. */
    static bool releaseAnywhere (const void* data);

    /** Why the last allocate failed, or empty. */
    juce::String failure() const;

    const juce::File& getFolder() const { return folder; }

    /** The bytes held now, and the most held at once. */
    size_t bytesHeld() const;
    size_t peakBytes() const;

    /** Makes memory the calling thread's memory for large buffers while it exists. */
    class Use final
    {
    public:
        explicit Use (TrackMemory& memory);
        ~Use();
        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

    private:
        TrackMemory* previous;
    };

    /** The calling thread's memory for large buffers, or null for ordinary memory. */
    static TrackMemory* current();

    /** Hands the mapped pages of every TrackMemory back when the resident part
        has grown past its limit. Called between blocks of work (a few thousand
        samples) on the job threads, so that the bound holds however busy the
        computer is; cheap when no TrackMemory exists. Any thread. */
    static void boundResident();

    /** How many values of a buffer a sweep works on between two calls of boundResident. */
    static constexpr size_t valuesPerBound = 1 << 16;

    /** Calls work (from, to) on [0, count) piece by piece in order, with
        boundResident between the pieces: for sweeps over a whole track's
        buffers, which otherwise run through them faster than the releaser
        hands their pages back on a busy computer. */
    template <typename Work>
    static void inPieces (size_t count, Work&& work)
    {
        for (size_t from = 0; from < count; from += valuesPerBound)
        {
            work (from, std::min (count, from + valuesPerBound));
            boundResident();
        }
    }

    /** Allocations smaller than this stay in ordinary memory. */
    static constexpr size_t smallestFileBacked = 1u << 20;

private:
    struct Mapping
    {
        void* data;
        size_t bytes;
    };

    bool release (const void* data);
    void releaseResidentPages();
    static void releaseIfOverLimit();
    void runReleaser();

    const juce::File folder;
    mutable std::mutex mutex;
    std::vector<Mapping> mappings;
    size_t heldBytes = 0;
    size_t mostHeldBytes = 0;
    juce::String lastFailure;

    std::mutex releaserMutex;
    std::condition_variable releaserWake;
    bool stopping = false;
    std::thread releaser;
};

} // namespace tarnwell

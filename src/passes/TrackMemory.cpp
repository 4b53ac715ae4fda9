#include "passes/TrackMemory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace tarnwell
{

namespace
{
    /** How often the releaser looks at the resident part. A pass touches a few
        hundred megabytes a second at most, so the resident part passes the limit
        below by a few megabytes at most. */
    constexpr auto releaseInterval = std::chrono::milliseconds (1);

    /** The resident mapped bytes at which the releaser hands the pages back.
        Each page handed back is faulted in again on its next touch: dropping
        them only at this size keeps that to one fault per page and pass. */
    constexpr juce::int64 residentLimit = 48 << 20;

    /** The process's resident pages that are mapped from files, in bytes; -1 when unknown. */
    juce::int64 residentMappedBytes()
    {
#if defined(__linux__)
        // statm: size resident shared ..., in pages; "shared" counts the
        // resident pages of file and shared memory mappings.
        const int fd = open ("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        char text[128] = {};
        const auto got = read (fd, text, sizeof (text) - 1);
        close (fd);
        if (got <= 0)
            return -1;
        const auto fields = juce::StringArray::fromTokens (juce::String (text, (size_t) got), " ", "");
        if (fields.size() < 3)
            return -1;
        return fields[2].getLargeIntValue() * (juce::int64) sysconf (_SC_PAGESIZE);
#else
        return -1;
#endif
    }

    thread_local TrackMemory* threadMemory = nullptr;

    /** How many TrackMemory objects exist: while none does, boundResident returns at once. */
    std::atomic<int> liveCount{0};

    /** boundResident looks at the resident part on every this many calls. */
    constexpr int callsPerLook = 4;

    std::mutex& liveMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    std::vector<TrackMemory*>& liveMemories()
    {
        static std::vector<TrackMemory*> memories;
        return memories;
    }

#if defined(__linux__)
    int openUnlinked (const juce::File& folder)
    {
        return open (folder.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }

    juce::String errorText (int error)
    {
        return juce::String (std::strerror (error));
    }
#endif
} // namespace

TrackMemory::TrackMemory (const juce::File& f)
    : folder (f)
{
    {
        const std::scoped_lock lock (liveMutex());
        liveMemories().push_back (this);
    }
    liveCount.fetch_add (1);
    releaser = std::thread ([this] { runReleaser(); });
}

TrackMemory::~TrackMemory()
{
    {
        const std::scoped_lock lock (releaserMutex);
        stopping = true;
    }
    releaserWake.notify_all();
    releaser.join();

    {
        const std::scoped_lock lock (liveMutex());
        auto& memories = liveMemories();
        memories.erase (std::remove (memories.begin(), memories.end(), this), memories.end());
    }
    liveCount.fetch_sub (1);

#if defined(__linux__)
    for (const auto& mapping : mappings)
        munmap (mapping.data, mapping.bytes);
#endif
}

bool TrackMemory::canHoldFiles ([[maybe_unused]] const juce::File& f)
{
#if defined(__linux__)
    const int fd = openUnlinked (f);
    if (fd < 0)
        return false;
    close (fd);
    return true;
#else
    return false;
#endif
}

bool TrackMemory::keepsFilesInMemory ([[maybe_unused]] const juce::File& f)
{
#if defined(__linux__)
    struct statfs system
    {
    };
    if (statfs (f.getFullPathName().toRawUTF8(), &system) != 0)
        return false;
    return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
#else
    return false;
#endif
}

juce::int64 TrackMemory::freeBytes ([[maybe_unused]] const juce::File& f)
{
#if defined(__linux__)
    struct statvfs space
    {
    };
    if (statvfs (f.getFullPathName().toRawUTF8(), &space) != 0)
        return -1;
    return (juce::int64) space.f_bavail * (juce::int64) space.f_frsize;
#else
    return -1;
#endif
}

void* TrackMemory::allocate ([[maybe_unused]] size_t bytes)
{
#if defined(__linux__)
    const auto fail = [this] (const juce::String& why) -> void*
    {
        {
            const std::scoped_lock lock (mutex);
            lastFailure = "cannot make a temporary file in " + folder.getFullPathName() + ": " + why;
        }
        throw std::bad_alloc();
    };

    const size_t size = std::max<size_t> (bytes, 1);
    const int fd = openUnlinked (folder);
    if (fd < 0)
        return fail (errorText (errno));

    // Reserving the blocks now turns a full disk into an error here rather than
    // a fault when a page is first written back.
    int error = posix_fallocate (fd, 0, (off_t) size);
    if (error == EOPNOTSUPP || error == EINVAL)
        error = ftruncate (fd, (off_t) size) == 0 ? 0 : errno;
    if (error != 0)
    {
        close (fd);
        return fail (errorText (error));
    }

    void* data = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapError = errno;
    // The mapping keeps the file; it goes with the mapping.
    close (fd);
    if (data == MAP_FAILED)
        return fail (errorText (mapError));

    const std::scoped_lock lock (mutex);
    mappings.push_back ({data, size});
    heldBytes += size;
    mostHeldBytes = std::max (mostHeldBytes, heldBytes);
    return data;
#else
    throw std::bad_alloc();
#endif
}

bool TrackMemory::release ([[maybe_unused]] const void* data)
{
#if defined(__linux__)
    const std::scoped_lock lock (mutex);
    const auto found = std::find_if (mappings.begin(), mappings.end(),
                                     [data] (const Mapping& mapping) { return mapping.data == data; });
    if (found == mappings.end())
        return false;
    munmap (found->data, found->bytes);
    heldBytes -= found->bytes;
    mappings.erase (found);
    return true;
#else
    return false;
#endif
}

bool TrackMemory::releaseAnywhere (const void* data)
{
    // Every vector of LargeBuffers comes here when freed: most often while no
    // TrackMemory exists, and then without a lock.
    if (data == nullptr || liveCount.load() == 0)
        return false;
    const std::scoped_lock lock (liveMutex());
    for (auto* memory : liveMemories())
        if (memory->release (data))
            return true;
    return false;
}

juce::String TrackMemory::failure() const
{
    const std::scoped_lock lock (mutex);
    return lastFailure;
}

size_t TrackMemory::bytesHeld() const
{
    const std::scoped_lock lock (mutex);
    return heldBytes;
}

size_t TrackMemory::peakBytes() const
{
    const std::scoped_lock lock (mutex);
    return mostHeldBytes;
}

void TrackMemory::releaseResidentPages()
{
#if defined(__linux__)
    // On a shared file mapping this only unmaps the pages: their data stays in
    // the file, and a thread still working in them faults them back in.
    const std::scoped_lock lock (mutex);
    for (const auto& mapping : mappings)
        madvise (mapping.data, mapping.bytes, MADV_DONTNEED);
#endif
}

void TrackMemory::releaseIfOverLimit()
{
    const auto resident = residentMappedBytes();
    if (resident >= 0 && resident <= residentLimit)
        return;
    const std::scoped_lock lock (liveMutex());
    for (auto* memory : liveMemories())
        memory->releaseResidentPages();
}

void TrackMemory::boundResident()
{
    if (liveCount.load (std::memory_order_relaxed) == 0)
        return;
    thread_local int calls = 0;
    if (++calls % callsPerLook == 0)
        releaseIfOverLimit();
}

void TrackMemory::runReleaser()
{
    std::unique_lock lock (releaserMutex);
    while (!releaserWake.wait_for (lock, releaseInterval, [this] { return stopping; }))
        releaseIfOverLimit();
}

TrackMemory::Use::Use (TrackMemory& memory)
    : previous (std::exchange (threadMemory, &memory))
{
}

TrackMemory::Use::~Use()
{
    threadMemory = previous;
}

TrackMemory* TrackMemory::current()
{
    return threadMemory;
}

} // namespace tarnwell

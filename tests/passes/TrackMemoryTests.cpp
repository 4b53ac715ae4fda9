// The memory of a long track's buffers: unlinked files that read as zeros, keep
// what is written through the releases of their pages, go with their buffers,
// and fail clearly when the disk cannot take them.

#include "passes/ChannelPasses.h"
#include "passes/LargeBuffers.h"
#include "passes/TrackMemory.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace tarnwell
{
namespace
{
    /** Samples per channel of a buffer large enough to be file-backed. */
    constexpr int longChannel = (int) (TrackMemory::smallestFileBacked / sizeof (float));

    /** The mapping that holds buffer's channel 0 is released (it was file-backed). */
    bool wasFileBacked (const float* data)
    {
        return TrackMemory::releaseAnywhere (data);
    }

    /** How many pages of [data, data + bytes) are in memory (for a file mapping:
        in the page cache, as every page written is until written back). */
    size_t pagesInMemory (const void* data, size_t bytes)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        // mincore takes whole pages: from the page data starts in.
        const auto first = (uintptr_t) data / page * page;
        const auto length = (uintptr_t) data + bytes - first;
        std::vector<unsigned char> resident ((length + page - 1) / page);
        if (mincore ((void*) first, length, resident.data()) != 0)
            return resident.size();
        size_t count = 0;
        for (const auto flags : resident)
            count += (flags & 1) != 0 ? 1 : 0;
        return count;
    }

    bool allZeros (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch),
                                                                           buffer.getNumSamples());
            if (range.getStart() != 0.0f || range.getEnd() != 0.0f)
                return false;
        }
        return true;
    }
} // namespace

TEST (TrackMemory, BuffersComeFromItsFilesOnlyWhileUsedAndLargeEnough)
{
    const test::TemporaryFolder folder;
    ASSERT_TRUE (TrackMemory::canHoldFiles (folder.get()));
    TrackMemory memory (folder.get());

    {
        auto outside = LargeBuffers::audio (2, longChannel);
        EXPECT_FALSE (wasFileBacked (outside.getReadPointer (0)));
    }

    const TrackMemory::Use use (memory);
    EXPECT_EQ (TrackMemory::current(), &memory);

    const auto small = LargeBuffers::audio (1, longChannel / 2);
    EXPECT_FALSE (wasFileBacked (small.getReadPointer (0)));

    auto large = LargeBuffers::audio (3, longChannel);
    EXPECT_TRUE (wasFileBacked (large.getReadPointer (0)));
    EXPECT_FALSE (wasFileBacked (large.getReadPointer (0))); // only once
    // Nothing left in the folder, although the file was there all along.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (TrackMemory, ChannelsStartSilentAndKeepTheirSamplesThroughTheReleases)
{
    const test::TemporaryFolder folder;
    TrackMemory memory (folder.get());
    const TrackMemory::Use use (memory);

    constexpr int channels = 3;
    const int length = longChannel + 17;
    auto buffer = LargeBuffers::audio (channels, length);
    ASSERT_EQ (buffer.getNumChannels(), channels);
    ASSERT_EQ (buffer.getNumSamples(), length);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), length);
        EXPECT_EQ (range.getStart(), 0.0f);
        EXPECT_EQ (range.getEnd(), 0.0f);
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
            samples[i] = (float) (ch * length + i);
    }

    // Long enough for the releaser to have handed every page back many times.
    for (int round = 0; round < 20; ++round)
    {
        TrackMemory::boundResident();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);
        int wrong = 0;
        for (int i = 0; i < length; ++i)
            wrong += samples[i] != (float) (ch * length + i) ? 1 : 0;
        EXPECT_EQ (wrong, 0) << "channel " << ch;
    }

    const auto copy = LargeBuffers::copyOf (buffer);
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ (copy.getReadPointer (ch)[length - 1], (float) (ch * length + length - 1));

    EXPECT_EQ (memory.bytesHeld(), 2 * (size_t) channels * (size_t) length * sizeof (float));
    LargeBuffers::release (buffer);
    EXPECT_EQ (buffer.getNumSamples(), 0);
    EXPECT_EQ (memory.bytesHeld(), (size_t) channels * (size_t) length * sizeof (float));
    EXPECT_EQ (memory.peakBytes(), 2 * (size_t) channels * (size_t) length * sizeof (float));
}

TEST (TrackMemory, SilentBuffersAreZerosThatNothingWroteWhereTheMemoryIsFresh)
{
    const test::TemporaryFolder folder;
    TrackMemory memory (folder.get());
    constexpr int channels = 2;
    const int length = 2 * longChannel;
    const auto bytes = (size_t) channels * (size_t) length * sizeof (float);

    {
        const TrackMemory::Use use (memory);
        auto silent = LargeBuffers::silent (channels, length);
        // A page written, zeros or not, would be in the page cache.
        EXPECT_EQ (pagesInMemory (silent.getReadPointer (0), bytes), 0u);
        EXPECT_TRUE (allZeros (silent));
        LargeBuffers::release (silent);
    }

    // Ordinary memory fresh from the kernel (a block this large is mapped for
    // itself): untouched but for the page that holds the channel list. The
    // sanitizers' allocators write their own zeros.
#if !defined(TARNWELL_SANITIZED_BUILD)
    {
        const int trackLength = 24 * longChannel;
        const auto silent = LargeBuffers::silent (channels, trackLength);
        EXPECT_LE (pagesInMemory (silent.getReadPointer (0),
                                  (size_t) channels * (size_t) trackLength * sizeof (float)),
                   1u);
        EXPECT_TRUE (allZeros (silent));
    }
#endif

    // Ordinary memory that held samples before: cleared.
    for (int round = 0; round < 2; ++round)
    {
        auto used = LargeBuffers::audio (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (used.getWritePointer (ch), 0.5f, length);
    }
    EXPECT_TRUE (allZeros (LargeBuffers::silent (channels, length)));
}

TEST (TrackMemory, VectorsGoBackWhereTheyCameFrom)
{
    const test::TemporaryFolder folder;
    TrackMemory memory (folder.get());
    LargeBuffers::Vector<float> inFile;
    LargeBuffers::Vector<float> inMemory;
    {
        const TrackMemory::Use use (memory);
        LargeBuffers::fill (inFile, (size_t) longChannel, 0.5f);
        LargeBuffers::fill (inMemory, 16, 0.25f);
    }
    EXPECT_EQ (memory.peakBytes(), (size_t) longChannel * sizeof (float));
    EXPECT_EQ (inFile[(size_t) longChannel - 1], 0.5f);
    EXPECT_EQ (inMemory[15], 0.25f);

    // Freed outside the Use, the file-backed vector still finds its memory.
    EXPECT_EQ (memory.bytesHeld(), (size_t) longChannel * sizeof (float));
    LargeBuffers::Vector<float>().swap (inFile);
    EXPECT_EQ (memory.bytesHeld(), 0u);
}

TEST (TrackMemory, AChannelHelperThreadTakesItsBuffersFromTheSameMemory)
{
    const test::TemporaryFolder folder;
    TrackMemory memory (folder.get());
    const TrackMemory::Use use (memory);

    std::array<bool, 2> fileBacked{};
    std::array<bool, 2> onCallingThread{};
    ChannelPasses::forEachChannel (2,
                                   [&] (int ch, bool callingThread)
                                   {
                                       auto buffer = LargeBuffers::audio (1, longChannel);
                                       fileBacked[(size_t) ch] = wasFileBacked (buffer.getReadPointer (0));
                                       onCallingThread[(size_t) ch] = callingThread;
                                   });
    EXPECT_TRUE (onCallingThread[0]);
    EXPECT_FALSE (onCallingThread[1]) << "no helper thread ran";
    EXPECT_TRUE (fileBacked[0]);
    EXPECT_TRUE (fileBacked[1]);
}

TEST (TrackMemory, AFolderThatCannotHoldFilesOrAFullDiskIsToldApart)
{
    const test::TemporaryFolder folder;
    EXPECT_FALSE (TrackMemory::canHoldFiles (folder.file ("missing")));
    EXPECT_GT (TrackMemory::freeBytes (folder.get()), 0);
    EXPECT_EQ (TrackMemory::freeBytes (folder.file ("missing")), -1);

    TrackMemory memory (folder.get());
    EXPECT_EQ (memory.failure(), "");
    {
        const test::FileSizeLimit limit (TrackMemory::smallestFileBacked);
        EXPECT_THROW (memory.allocate (2 * TrackMemory::smallestFileBacked), std::bad_alloc);
    }
    EXPECT_TRUE (
        memory.failure().startsWith ("cannot make a temporary file in " + folder.get().getFullPathName()))
        << memory.failure();
    EXPECT_EQ (memory.peakBytes(), 0u);
}

} // namespace tarnwell

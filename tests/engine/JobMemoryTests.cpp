// What a load or a processing job of the application needs, and the available
// memory it is held against.
#include "common/AvailableMemory.h"
#include "engine/JobMemory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

// Only the MemAvailable line counts, and its kB are multiplied by 1024. If the line is missing or
// its number does not parse, the result is empty rather than zero.
TEST (AvailableMemory, ReadsMemAvailableInBytesAndNothingElse)
{
    const auto meminfo = juce::String ("MemTotal:       24575864 kB\nMemFree:        21000000 kB\n"
                                       "MemAvailable:   22474360 kB\nBuffers:          123456 kB\n");
    EXPECT_EQ (AvailableMemory::fromMeminfo (meminfo), std::optional<juce::int64> (22474360LL * 1024));
    EXPECT_EQ (AvailableMemory::fromMeminfo ("MemTotal: 1000 kB\nMemFree: 900 kB\n"), std::nullopt);
    EXPECT_EQ (AvailableMemory::fromMeminfo ("MemAvailable: lots\n"), std::nullopt);

    // This machine says, and no more than it has in all.
    const auto now = AvailableMemory::bytes();
    ASSERT_TRUE (now.has_value());
    EXPECT_GT (*now, 0);
    // The live reading is checked only for being positive and below physical memory, which is
    // pages times page size.
    EXPECT_LT (*now, (juce::int64) sysconf (_SC_PHYS_PAGES) * sysconf (_SC_PAGESIZE));
}

TEST (AvailableMemory, AnOverrideHoldsWhileItLives)
{
    const auto before = AvailableMemory::bytes();
    {
        // Overrides nest: the inner one wins while it lives, and destroying it brings back the
        // outer value.
        const AvailableMemory::ScopedOverride scarce (12345);
        EXPECT_EQ (AvailableMemory::bytes(), std::optional<juce::int64> (12345));
        {
            // An override of 0 gives a present 0, not an empty optional.
            const AvailableMemory::ScopedOverride none (0);
            EXPECT_EQ (AvailableMemory::bytes(), std::optional<juce::int64> (0));
        }
        EXPECT_EQ (AvailableMemory::bytes(), std::optional<juce::int64> (12345));
    }
    // Only presence is compared, because the machine's real available memory changes between
    // readings.
    EXPECT_EQ (AvailableMemory::bytes().has_value(), before.has_value());
}

TEST (JobMemory, ProcessingNeedsTheJobsPeakLessTheResultItReplacesPlusTheReference)
{
    constexpr juce::int64 samples = 1'000'000;
    // Loading 1,000,000 samples needs 4,100,000 bytes.
    EXPECT_EQ (JobMemory::forLoad (samples), 4'100'000);
    EXPECT_EQ (JobMemory::forProcessing (samples, 0, false), 24'500'000);
    // Setting the flag lowers the need by 8,000,000 bytes, which is 8 bytes per sample.
    EXPECT_EQ (JobMemory::forProcessing (samples, 0, true), 16'500'000);
    // The second argument adds 4 bytes per unit: 500,000 adds 2,000,000 bytes.
    EXPECT_EQ (JobMemory::forProcessing (samples, 500'000, false), 26'500'000);
}

TEST (JobMemory, AJobFitsUpToTheAvailableMemoryAndNotOneByteMore)
{
    const auto needed = JobMemory::forProcessing (10'000'000, 0, false);
    {
        // The check passes when available memory equals the need exactly, so the comparison is
        // inclusive.
        const AvailableMemory::ScopedOverride exactly (needed);
        EXPECT_TRUE (JobMemory::checkProcessing (needed).wasOk());
    }
    const AvailableMemory::ScopedOverride short_ (needed - 1);
    const auto refused = JobMemory::checkProcessing (needed);
    ASSERT_TRUE (refused.failed());
    // 10,000,000 samples need 245,000,000 bytes, shown as 245.0 MB with 1 MB = 1,000,000 bytes.
    // One byte less also rounds to 245.0, so the message shows equal figures even though the job
    // is refused.
    EXPECT_EQ (
        refused.getErrorMessage(),
        "Processing this track needs about 245.0 MB of memory, and 245.0 MB is available: it would not "
        "fit.\n\ntarnwell-master masters files of any length in bounded memory: tarnwell-master INPUT "
        "OUTPUT");
}

TEST (JobMemory, ALoadIsMeasuredFromTheHeaderAndATooLongSourceIsRefusedWhateverTheMemory)
{
    test::TemporaryFolder folder;
    // An hour at 48 kHz is 172,800,000 frames. The check reads that count from the file's header.
    const auto hour = test::sparseWav (folder.file ("hour.wav"), 48000LL * 3600, 48000);
    {
        const AvailableMemory::ScopedOverride exactly (JobMemory::forLoad (48000LL * 3600));
        EXPECT_TRUE (JobMemory::checkLoad (hour).wasOk());
    }
    {
        const AvailableMemory::ScopedOverride scarce (JobMemory::forLoad (48000LL * 3600) - 1);
        const auto refused = JobMemory::checkLoad (hour);
        ASSERT_TRUE (refused.failed());
        EXPECT_TRUE (
            refused.getErrorMessage().startsWith ("Loading this file needs about 708.5 MB of memory"))
            << refused.getErrorMessage();
    }

    // One frame more than the largest int. With almost unlimited memory available, the file is
    // still refused, and the message gives the frame count and 2147483648 / 48000 / 3600 ≈ 12.4
    // hours.
    const auto tooLong =
        test::sparseWav (folder.file ("long.wav"), (juce::int64) std::numeric_limits<int>::max() + 1, 48000);
    const AvailableMemory::ScopedOverride plenty (std::numeric_limits<juce::int64>::max());
    const auto refused = JobMemory::checkLoad (tooLong);
    ASSERT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().startsWith (
        "long.wav is too long: 2147483648 frames (12.4 hours at 48000 Hz)"))
        << refused.getErrorMessage();
}

} // namespace tarnwell

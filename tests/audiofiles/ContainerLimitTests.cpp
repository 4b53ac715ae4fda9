/*
 * Checks ContainerLimit, which decides whether an export fits its container. An AIFF may hold at
 * most aiffMaxAudioBytes of samples and is refused one frame past that, while WAV and FLAC pass
 * far beyond 4 GB. The limit's frame count after rate conversion must match SampleRateConverter's
 * own. AudioFileExport must refuse an over-long AIFF before it creates any file. That last test
 * builds its huge input from ZeroPages, which maps silence without allocating memory for it.
 */
#include "audiofiles/AudioFileExport.h"
#include "audiofiles/ContainerLimit.h"
#include "outputstage/SampleRateConverter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

namespace tarnwell
{
namespace
{
    struct LimitCase
    {
        AudioFileFormat format;
        int channels;
        int bits;
        juce::int64 frames;
        bool fits;
    };

    // A stereo 24-bit frame takes 2 × 3 = 6 bytes, so this is the largest whole number of such
    // frames that fits under the AIFF limit.
    constexpr juce::int64 aiffStereo24Frames = ContainerLimit::aiffMaxAudioBytes / 6;

    /** Silence of any length that costs no memory: every channel reads the same
        never-written pages, which the kernel maps to its one page of zeros. */
    class ZeroPages final
    {
    public:
        // MAP_NORESERVE on read-only anonymous pages commits no memory. Every channel pointer aims
        // at the same pages, and the AudioBuffer wraps those pointers without copying them or
        // taking ownership.
        ZeroPages (int channels, int frames)
            : bytes ((size_t) frames * sizeof (float))
            , pages (mmap (nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
            , pointers ((size_t) channels, static_cast<float*> (pages))
            , buffer (pointers.data(), channels, frames)
        {
        }

        // Only the mapping is released here; the buffer never owned the samples.
        ~ZeroPages() { munmap (pages, bytes); }

        const juce::AudioBuffer<float>& get() const { return buffer; }

    private:
        size_t bytes;
        void* pages;
        std::vector<float*> pointers;
        juce::AudioBuffer<float> buffer;
    };
} // namespace

class ContainerLimitCases : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P (ContainerLimitCases, OnlyAiffStopsShortOfFourGigabytes)
{
    const auto& c = GetParam();
    // The frame count passed here is the count after any rate conversion, which
    // framesAfterConversion computes.
    const auto result = ContainerLimit::check (c.format, c.frames, c.channels, c.bits);
    EXPECT_EQ (result.wasOk(), c.fits) << result.getErrorMessage();
    if (!c.fits)
    {
        EXPECT_TRUE (result.getErrorMessage().contains ("AIFF file cannot hold more than 4 GB"))
            << result.getErrorMessage();
    }
}

// AIFF up to the last byte JUCE's writer takes and not one frame more; WAV and
// FLAC far past 4 GB.
INSTANTIATE_TEST_SUITE_P (
    Containers, ContainerLimitCases,
    ::testing::Values (LimitCase{AudioFileFormat::aiff, 2, 24, aiffStereo24Frames, true},
                       LimitCase{AudioFileFormat::aiff, 2, 24, aiffStereo24Frames + 1, false},
                       LimitCase{AudioFileFormat::aiff, 1, 16, ContainerLimit::aiffMaxAudioBytes / 2, true},
                       LimitCase{AudioFileFormat::aiff, 1, 16, ContainerLimit::aiffMaxAudioBytes / 2 + 1,
                                 false},
                       LimitCase{AudioFileFormat::aiff, 8, 24, 400'000'000, false},
                       LimitCase{AudioFileFormat::wav, 8, 32, 2'000'000'000, true},
                       LimitCase{AudioFileFormat::flac, 8, 24, 2'000'000'000, true}));

// Pairs cover upsampling, downsampling of an odd count, and a long file, and each must agree with
// the converter's own length to the frame.
TEST (ContainerLimit, CountsFramesAsTheRateConverterMakesThem)
{
    for (const auto& [frames, from, to] :
         {std::tuple{44100, 44100.0, 48000.0}, std::tuple{1'000'003, 96000.0, 44100.0},
          std::tuple{2'000'000'000, 48000.0, 44100.0}})
        EXPECT_EQ (ContainerLimit::framesAfterConversion (frames, from, to),
                   SampleRateConverter::convertedLength (frames, from, to));

    // Here 2e9 frames going from 44.1 to 96 kHz gives about 4.35 billion frames, past INT_MAX, so
    // the count must be held in 64 bits.
    EXPECT_GT (ContainerLimit::framesAfterConversion (2'000'000'000, 44100.0, 96000.0),
               (juce::int64) std::numeric_limits<int>::max());
}

TEST (ContainerLimit, ExportRefusesAnAiffPastItsLimitBeforeWritingAnything)
{
    test::TemporaryFolder folder;
    // One frame past the stereo 24-bit limit costs nothing to build, because ZeroPages maps it.
    const ZeroPages silence (2, (int) aiffStereo24Frames + 1);
    OutputSettings settings;
    settings.format = AudioFileFormat::aiff;
    settings.bitsPerSample = 24;

    const auto result = AudioFileExport::write (silence.get(), 44100.0, folder.file ("long.aiff"), settings);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("AIFF file cannot hold more than 4 GB"))
        << result.getErrorMessage();
    // The first count covers visible entries and the second covers hidden ones, so not even a
    // temporary file may be left behind.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               0);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
}

} // namespace tarnwell

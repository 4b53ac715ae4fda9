// A WAV file whose sizes pass 32 bits becomes RF64. The limit is a parameter,
// so a small file stands for a large one; sox and ffmpeg, which owe nothing to
// our code, must read the promoted file as they read the original.
#include "audiofiles/AudioFileExport.h"
#include "audiofiles/Rf64Header.h"
#include "support/CommandLineTools.h"
#include "support/RecipeExamples.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    juce::String magicOf (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char id[5] = {};
        in.read (id, 4);
        return id;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    /** The samples as ffmpeg decodes them, interleaved 64-bit floats. */
    juce::MemoryBlock decodeWithFfmpeg (const juce::File& file, const juce::File& scratch)
    {
        if (!test::runTool ({"ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-f", "f64le",
                             "-c:a", "pcm_f64le", scratch.getFullPathName()})
                 .has_value())
            return {};
        return bytesOf (scratch);
    }

    juce::MemoryBlock interleaved (const juce::AudioBuffer<double>& samples)
    {
        juce::MemoryBlock data ((size_t) samples.getNumChannels() * (size_t) samples.getNumSamples() * 8);
        auto* out = static_cast<double*> (data.getData());
        for (int i = 0; i < samples.getNumSamples(); ++i)
            for (int ch = 0; ch < samples.getNumChannels(); ++ch)
                *out++ = samples.getSample (ch, i);
        return data;
    }

    struct Rf64Case
    {
        int channels;
        int bits;
    };
} // namespace

class Rf64HeaderPromotion : public ::testing::TestWithParam<Rf64Case>
{
};

TEST_P (Rf64HeaderPromotion, PromotesOnlyPastTheLimitAndReadersKeepEverySample)
{
    const auto& c = GetParam();
    test::TemporaryFolder folder;
    const auto riff = folder.file ("riff.wav");
    const auto source = test::makeTestSignal (c.channels, 3001, 48000.0);
    auto recipe = test::exampleRecipe();
    recipe.output.format = AudioFileFormat::wav;
    recipe.output.bitsPerSample = c.bits;
    recipe.output.dither = DitherMode::off;
    const auto written = AudioFileExport::write (source, 48000.0, riff, recipe);
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    ASSERT_EQ (magicOf (riff), "RIFF");

    // At the limit the file stays as written, byte for byte.
    const auto atLimit = folder.file ("at.wav");
    ASSERT_TRUE (riff.copyFileTo (atLimit));
    ASSERT_TRUE (Rf64Header::promoteIfLarger (atLimit, riff.getSize() - 8).wasOk());
    EXPECT_EQ (bytesOf (atLimit), bytesOf (riff));

    // One byte past it the file is RF64, of the same length.
    const auto past = folder.file ("past.wav");
    ASSERT_TRUE (riff.copyFileTo (past));
    const auto promoted = Rf64Header::promoteIfLarger (past, riff.getSize() - 9);
    ASSERT_TRUE (promoted.wasOk()) << promoted.getErrorMessage();
    EXPECT_EQ (magicOf (past), "RF64");
    EXPECT_EQ (past.getSize(), riff.getSize());

    // The ds64 chunk's sizes, read as a reader that trusts them would: readers
    // that go by the data chunk would not notice a wrong one.
    {
        juce::FileInputStream in (past);
        ASSERT_TRUE (in.setPosition (12));
        char id[4] = {};
        ASSERT_EQ (in.read (id, 4), 4);
        EXPECT_EQ (juce::String (id, 4), "ds64");
        EXPECT_EQ (in.readInt(), 28);
        EXPECT_EQ (in.readInt64(), riff.getSize() - 8);
        const auto audioBytes = (juce::int64) source.getNumSamples() * c.channels * (c.bits / 8);
        EXPECT_EQ (in.readInt64(), audioBytes);
        EXPECT_EQ (in.readInt64(), source.getNumSamples());
    }

    // Each reader decodes the RF64 file as it decodes the RIFF one, every frame.
    const auto soxRiff = interleaved (test::decodeWithSox (riff, folder.file ("riff.sox")));
    const auto ffmpegRiff = decodeWithFfmpeg (riff, folder.file ("riff.ffmpeg"));
    const auto frameBytes = (size_t) source.getNumSamples() * (size_t) c.channels * sizeof (double);
    ASSERT_EQ (soxRiff.getSize(), frameBytes);
    ASSERT_EQ (ffmpegRiff.getSize(), frameBytes);
    EXPECT_TRUE (interleaved (test::decodeWithSox (past, folder.file ("past.sox"))) == soxRiff);
    EXPECT_TRUE (decodeWithFfmpeg (past, folder.file ("past.ffmpeg")) == ffmpegRiff);

    // Our own reader too, so the program opens what it writes.
    const auto reader = AudioFileExport::createReader (past, AudioFileFormat::wav);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, source.getNumSamples());
    EXPECT_EQ ((int) reader->numChannels, c.channels);

    // Promoting again changes nothing.
    const auto once = bytesOf (past);
    ASSERT_TRUE (Rf64Header::promoteIfLarger (past, 0).wasOk());
    EXPECT_EQ (bytesOf (past), once);
}

// Stereo has a plain fmt chunk and a longer JUNK reserve; six channels an
// extensible one and a reserve that ds64 fills exactly.
INSTANTIATE_TEST_SUITE_P (Layouts, Rf64HeaderPromotion,
                          ::testing::Values (Rf64Case{2, 32}, Rf64Case{6, 24}, Rf64Case{1, 16}));

TEST (Rf64Header, RefusesAFileWithoutRoomForTheSizes)
{
    test::TemporaryFolder folder;
    const auto aiff = folder.file ("a.wav");
    test::writeAudioFile (folder.file ("a.aiff"), test::makeTestSignal (1, 100, 44100.0), 44100.0);
    ASSERT_TRUE (folder.file ("a.aiff").moveFileTo (aiff));
    const auto before = bytesOf (aiff);

    const auto result = Rf64Header::promoteIfLarger (aiff, 16);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("cannot be made RF64")) << result.getErrorMessage();
    EXPECT_EQ (bytesOf (aiff), before);
}

} // namespace tarnwell

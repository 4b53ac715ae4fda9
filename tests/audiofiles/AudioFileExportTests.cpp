/*
 * Tests for AudioFileExport::write, which renders a float buffer into a WAV, AIFF or FLAC file at
 * a chosen bit depth and dither setting. Each test writes into a test::TemporaryFolder and reads
 * the file back through AudioFileExport::createReader. It then compares header fields, samples or
 * raw bytes with the source. The failure tests check that a rejected or interrupted write explains
 * itself, leaves any earlier file untouched and leaves no extra files in the folder. The later
 * tests check that repeated writes, different containers and writes that report progress all
 * produce identical data.
 */
#include "audiofiles/AudioFileExport.h"
#include "common/OutputFileTypes.h"
#include "support/DspTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/OutputTestSupport.h"
#include "support/RecipeExamples.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace tarnwell
{
namespace
{
    /** A reader of the given format, whatever the file's extension says. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file,
                                                         AudioFileFormat format = AudioFileFormat::wav)
    {
        // The format is passed explicitly because several cases use a file extension that
        // disagrees with the format actually written, such as a WAV stored as "b.aif".
        return AudioFileExport::createReader (file, format);
    }

    juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader)
    {
        // The buffer is sized from the reader's header, and lengthInSamples is cast to int, so
        // this only suits the short files these tests make.
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
        // Reads every sample from position 0 into the start of the buffer, with both left and
        // right reader channels enabled.
        reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // Walks the channels and samples of a, so b must be at least as large in both; if a is empty,
    // the result is 0.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return largest;
    }

    /** Every entry of folder other than keep: a failed write must leave no temporary file behind. */
    juce::StringArray strayFilesIn (const juce::File& folder, const juce::String& keep = {})
    {
        juce::StringArray names;
        // The first pass skips hidden entries and the second matches names starting with a dot, so
        // a hidden leftover temporary file is still reported.
        for (const auto& entry : juce::RangedDirectoryIterator (
                 folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            if (entry.getFile().getFileName() != keep)
                names.add (entry.getFile().getFileName());
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*"))
            if (entry.getFile().getFileName() != keep)
                names.add (entry.getFile().getFileName());
        return names;
    }

    using test::FileSizeLimit;

    // When no dither is given, it defaults to automatic, as in the failure and float cases.
    OutputSettings settingsFor (AudioFileFormat format, int bits, DitherMode dither = DitherMode::automatic)
    {
        OutputSettings settings;
        settings.format = format;
        settings.bitsPerSample = bits;
        settings.dither = dither;
        return settings;
    }

    // fileName may carry a misleading extension, and formatName is the string expected from the
    // reader's getFormatName().
    struct IntegerCase
    {
        AudioFileFormat format;
        int bits;
        int channels;
        double sampleRate;
        const char* fileName;
        const char* formatName;
    };
} // namespace

class AudioFileExportInteger : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P (AudioFileExportInteger, HeaderMatchesDataAndSamplesAreRoundedToTheNearestStep)
{
    const auto& c = GetParam();
    test::TemporaryFolder folder;
    const auto target = folder.file (c.fileName);
    const auto source = test::makeTestSignal (c.channels, 4801, c.sampleRate);

    // Dither is turned off so that rounding is the only difference between the source and the
    // decoded samples.
    const auto result = AudioFileExport::write (source, c.sampleRate, target,
                                                settingsFor (c.format, c.bits, DitherMode::off));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto reader = openReader (target, c.format);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), c.formatName);
    EXPECT_EQ (reader->sampleRate, c.sampleRate);
    EXPECT_EQ ((int) reader->numChannels, c.channels);
    EXPECT_EQ (reader->lengthInSamples, source.getNumSamples());
    EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
    EXPECT_FALSE (reader->usesFloatingPointData);

    // One quantisation step at full scale: for 16 bits it is 1/32768, about 3.05e-5, and for 24
    // bits it is 1/8388608.
    const auto step = 1.0f / (float) (1 << (c.bits - 1));
    // Round-to-nearest is off by at most half a step, e.g. about 1.53e-5 at 16 bits; the 1.0001
    // factor absorbs float slack in the comparison.
    EXPECT_LE (largestDifference (source, readWhole (*reader)), 0.5f * step * 1.0001f);
    // Only the target itself may remain in the folder.
    EXPECT_TRUE (strayFilesIn (folder.get(), c.fileName).isEmpty());
}

// The file name's extension never decides the format: the caller's choice does.
INSTANTIATE_TEST_SUITE_P (
    Formats, AudioFileExportInteger,
    ::testing::Values (IntegerCase{AudioFileFormat::wav, 16, 2, 44100.0, "a.wav", "WAV file"},
                       IntegerCase{AudioFileFormat::wav, 24, 1, 48000.0, "b.aif", "WAV file"},
                       IntegerCase{AudioFileFormat::aiff, 16, 1, 96000.0, "c.aif", "AIFF file"},
                       IntegerCase{AudioFileFormat::aiff, 24, 2, 22050.0, "d.aiff", "AIFF file"},
                       IntegerCase{AudioFileFormat::flac, 16, 2, 44100.0, "e.flac", "FLAC file"},
                       IntegerCase{AudioFileFormat::flac, 24, 8, 96000.0, "f.wav", "FLAC file"}));

TEST (AudioFileExport, FloatWavHoldsTheBufferExactly)
{
    test::TemporaryFolder folder;
    const auto target = folder.file ("float.wav");
    auto source = test::makeTestSignal (2, 3000, 44100.0);
    // Values an integer format would clip or lose.
    source.setSample (0, 10, 1.75f);
    source.setSample (1, 11, -3.5f);
    source.setSample (0, 12, 1.0e-30f);
    source.setSample (1, 13, 0.123456789f);

    ASSERT_TRUE (
        AudioFileExport::write (source, 44100.0, target, settingsFor (AudioFileFormat::wav, 32)).wasOk());

    const auto reader = openReader (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ ((int) reader->bitsPerSample, 32);
    const auto back = readWhole (*reader);
    ASSERT_EQ (back.getNumSamples(), source.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            ASSERT_EQ (back.getSample (ch, i), source.getSample (ch, i))
                << "channel " << ch << " sample " << i;
}

TEST (AudioFileExport, ReplacesAnExistingFileWhole)
{
    test::TemporaryFolder folder;
    const auto target = folder.file ("song.wav");
    ASSERT_TRUE (AudioFileExport::write (test::makeTestSignal (2, 20000, 44100.0), 44100.0, target,
                                         settingsFor (AudioFileFormat::wav, 24))
                     .wasOk());

    // The second write has a different length and channel count from the first, so any leftover of
    // the 20000-frame stereo file would show up.
    const auto shorter = test::makeTestSignal (1, 500, 44100.0, 0.5f, 7);
    ASSERT_TRUE (
        AudioFileExport::write (shorter, 44100.0, target, settingsFor (AudioFileFormat::wav, 16)).wasOk());

    // Nothing of the longer file is left: the result equals a write to a new file.
    const auto fresh = folder.file ("fresh.wav");
    ASSERT_TRUE (
        AudioFileExport::write (shorter, 44100.0, fresh, settingsFor (AudioFileFormat::wav, 16)).wasOk());
    juce::MemoryBlock replaced, written;
    ASSERT_TRUE (target.loadFileAsData (replaced));
    ASSERT_TRUE (fresh.loadFileAsData (written));
    // Byte equality with a write to a fresh file proves that the replacement did not keep a tail
    // or an old header from the longer file.
    EXPECT_EQ (replaced, written);

    const auto reader = openReader (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 500);
    EXPECT_EQ ((int) reader->numChannels, 1);
}

TEST (AudioFileExport, FailuresExplainThemselvesAndLeaveEveryFileAsItWas)
{
    test::TemporaryFolder folder;
    const auto stereo = test::makeTestSignal (2, 1000, 44100.0);
    const juce::AudioBuffer<float> noChannels;

    const auto existing = folder.file ("existing.wav");
    const juce::String oldContent ("the previous master");
    existing.replaceWithText (oldContent);
    const auto plainFile = folder.file ("plain.txt");
    plainFile.replaceWithText ("x");

    // The buffer is held by reference; stereo and noChannels outlive the loop that uses these
    // cases.
    struct Case
    {
        const char* what;
        const juce::AudioBuffer<float>& buffer;
        double sampleRate;
        juce::File target;
        AudioFileFormat format;
        int bits;
        const char* reasonContains;
    };

    // Most cases target the existing file, so a rejection must not touch it; its content is
    // checked after the loop.
    const Case cases[] = {
        {"AIFF float", stereo, 44100.0, existing, AudioFileFormat::aiff, 32,
         "AIFF files cannot be written with 32"},
        {"8-bit WAV", stereo, 44100.0, existing, AudioFileFormat::wav, 8,
         "WAV files cannot be written with 8"},
        {"FLAC float", stereo, 44100.0, existing, AudioFileFormat::flac, 32,
         "FLAC files cannot be written with 32"},
        {"no channels", noChannels, 44100.0, existing, AudioFileFormat::wav, 24, "no audio"},
        {"no sample rate", stereo, 0.0, existing, AudioFileFormat::wav, 24, "sample rate"},
        {"missing folder", stereo, 44100.0, folder.file ("missing/out.wav"), AudioFileFormat::wav, 24,
         "does not exist"},
        {"parent is a file", stereo, 44100.0, plainFile.getChildFile ("out.wav"), AudioFileFormat::wav, 24,
         "does not exist"},
        {"target is a folder", stereo, 44100.0, folder.get(), AudioFileFormat::wav, 24, "is a folder"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result =
            AudioFileExport::write (c.buffer, c.sampleRate, c.target, settingsFor (c.format, c.bits));
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reasonContains)) << result.getErrorMessage();
        // No failed write may create its target; existing is exempt because it was there before
        // the loop.
        EXPECT_FALSE (c.target.existsAsFile() && c.target != existing);
    }

    EXPECT_EQ (existing.loadFileAsString(), oldContent);
    // After all eight failures, the folder must hold only the two files made at the start.
    EXPECT_EQ (strayFilesIn (folder.get()), juce::StringArray ({"existing.wav", "plain.txt"}));
}

TEST (AudioFileExport, AWriteThatRunsOutOfSpaceKeepsTheOldFile)
{
    test::TemporaryFolder folder;
    const auto target = folder.file ("master.aif");
    const juce::String oldContent ("the previous master");
    target.replaceWithText (oldContent);
    // 100000 frames × 2 channels × 3 bytes is 600000 bytes, far above the 64 KiB limit set below.
    const auto tooLong = test::makeTestSignal (2, 100000, 44100.0); // about 600 kB at 24 bits

    for (const auto format : {AudioFileFormat::wav, AudioFileFormat::aiff, AudioFileFormat::flac})
    {
        SCOPED_TRACE (OutputFileTypes::labelOf (format).toStdString());
        juce::Result result = juce::Result::ok();
        {
            // The limit lasts only for this block, so the reads and checks that follow are not
            // subject to it.
            const FileSizeLimit limit (64 * 1024);
            result = AudioFileExport::write (tooLong, 44100.0, target, settingsFor (format, 24));
        }

        EXPECT_TRUE (result.failed());
        // The message must begin by naming the target path, followed by the reason.
        EXPECT_TRUE (
            result.getErrorMessage().startsWith ("Writing " + target.getFullPathName() + " failed: "))
            << result.getErrorMessage();
        EXPECT_EQ (target.loadFileAsString(), oldContent);
        // The target keeps its ".aif" name for all three formats; only the old content and no
        // temporary files may be left.
        EXPECT_EQ (strayFilesIn (folder.get()), juce::StringArray ({"master.aif"}));
    }
}

TEST (AudioFileExport, EveryContainerHoldsTheSameSamples)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (2, 9000, 48000.0, 0.7f, 5);

    for (const int bits : {16, 24})
    {
        SCOPED_TRACE (bits);
        std::vector<juce::AudioBuffer<float>> decoded;
        for (const auto format : {AudioFileFormat::wav, AudioFileFormat::aiff, AudioFileFormat::flac})
        {
            // Each container gets its own file name from OutputFileTypes::nameOf.
            const auto file = folder.file ("master." + OutputFileTypes::nameOf (format));
            ASSERT_TRUE (
                AudioFileExport::write (master, 48000.0, file, settingsFor (format, bits, DitherMode::on))
                    .wasOk());
            const auto read = test::decode (file, format);
            ASSERT_TRUE (read.has_value());
            EXPECT_EQ (read->bitsPerSample, bits);
            decoded.push_back (read->audio);
        }
        // Bit-identical decoded audio across WAV, AIFF and FLAC means the dither noise does not
        // depend on the container.
        EXPECT_TRUE (test::sameBits (decoded[0], decoded[1]));
        EXPECT_TRUE (test::sameBits (decoded[0], decoded[2]));

        // Dithered, yet within one and a half steps of the master.
        const float step = 1.0f / (float) (1 << (bits - 1));
        // With dither on, the decoded samples may stray up to one and a half steps from the
        // master.
        EXPECT_LE (largestDifference (master, decoded[0]), 1.5f * step * 1.0001f);
        // Exceeding half a step shows that dither was really applied, since plain rounding stays
        // within half a step, as the integer test shows.
        EXPECT_GT (largestDifference (master, decoded[0]), 0.5f * step);
    }
}

TEST (AudioFileExport, TwoWritesOfTheSameMasterGiveTheSameBytes)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (2, 7000, 44100.0, 0.8f, 9);
    for (const auto format : {AudioFileFormat::wav, AudioFileFormat::aiff, AudioFileFormat::flac})
    {
        SCOPED_TRACE (OutputFileTypes::labelOf (format).toStdString());
        // The same settings, with dither on, are used for both writes; "one" and "two" are
        // overwritten on each pass of the loop.
        const auto settings = settingsFor (format, 16, DitherMode::on);
        ASSERT_TRUE (AudioFileExport::write (master, 44100.0, folder.file ("one"), settings).wasOk());
        ASSERT_TRUE (AudioFileExport::write (master, 44100.0, folder.file ("two"), settings).wasOk());
        juce::MemoryBlock one, two;
        ASSERT_TRUE (folder.file ("one").loadFileAsData (one));
        ASSERT_TRUE (folder.file ("two").loadFileAsData (two));
        // Identical bytes show that dithering is reproducible from one call to the next.
        EXPECT_EQ (one, two);
    }
}

TEST (AudioFileExport, AMasterWrittenWithItsProgressFollowedEndsAtOneWithTheSameBytes)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (2, 20000, 44100.0, 0.8f, 9); // two blocks and a part
    for (const int bits : {16, 32})
    {
        SCOPED_TRACE (bits);
        // This uses the overload that takes a whole recipe, with only its output settings changed.
        auto recipe = test::exampleRecipe();
        recipe.output.format = AudioFileFormat::wav;
        recipe.output.bitsPerSample = bits;
        recipe.output.dither = DitherMode::off;

        // Only the second write is given this atomic; it must end exactly at 1.0.
        std::atomic<float> progress{0.0f};
        ASSERT_TRUE (AudioFileExport::write (master, 44100.0, folder.file ("plain"), recipe).wasOk());
        ASSERT_TRUE (
            AudioFileExport::write (master, 44100.0, folder.file ("followed"), recipe, &progress).wasOk());
        EXPECT_EQ (progress.load(), 1.0f);

        juce::MemoryBlock plain, followed;
        ASSERT_TRUE (folder.file ("plain").loadFileAsData (plain));
        ASSERT_TRUE (folder.file ("followed").loadFileAsData (followed));
        // Reporting progress must not change a single byte of the output.
        EXPECT_EQ (plain, followed);
    }
}

} // namespace tarnwell

/*
 * Checks EmbeddedRecipe, the recipe text that AudioFileExport writes into WAV, AIFF and FLAC
 * files. Each container and word length must give back the same recipe through
 * EmbeddedRecipe::read, even past foreign chunks of odd size. Decoders, whether our own reader,
 * sox or flac, must see the same samples as in a file written without a recipe, and ffprobe must
 * show the recipe text as the file's tag. The remaining tests cover files with no recipe or
 * another comment, files with too many chunks, a FLAC comment whose length field is false, and a
 * recipe whose text fails validation.
 */
#include "audiofiles/AudioFileExport.h"
#include "audiofiles/EmbeddedRecipe.h"
#include "audiofiles/RecipeText.h"
#include "common/OutputFileTypes.h"
#include "support/CommandLineTools.h"
#include "support/DspTestSupport.h"
#include "support/OutputTestSupport.h"
#include "support/RecipeExamples.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    // One container and word length; the table below lists each pair the tests cover.
    struct ContainerCase
    {
        AudioFileFormat format;
        int bits;
    };

    /** Every word length each container holds. */
    const ContainerCase containerCases[] = {
        {AudioFileFormat::wav, 16},  {AudioFileFormat::wav, 24},  {AudioFileFormat::wav, 32},
        {AudioFileFormat::aiff, 16}, {AudioFileFormat::aiff, 24}, {AudioFileFormat::flac, 16},
        {AudioFileFormat::flac, 24},
    };

    // Uses the example recipe, pointed at one container and word length. A 32-bit case turns
    // dither off and every other case turns it on.
    Recipe recipeFor (const ContainerCase& c)
    {
        auto recipe = test::exampleRecipe();
        recipe.output.format = c.format;
        recipe.output.bitsPerSample = c.bits;
        recipe.output.dither = c.bits == 32 ? DitherMode::off : DitherMode::on;
        return recipe;
    }

    juce::String describe (const ContainerCase& c)
    {
        return OutputFileTypes::labelOf (c.format) + " " + juce::String (c.bits);
    }

    /** The text ffprobe shows as the file's tag: the comment, or for FLAC the field of its own. */
    juce::String tagShownByFfprobe (const juce::File& file)
    {
        // Asks ffprobe for the format-level tags as JSON. Keys are compared case-insensitively,
        // and an empty string comes back when the tool fails or shows neither key, so the caller's
        // comparison fails instead of the test stopping.
        const auto output = test::runTool ({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                                            "json", file.getFullPathName()});
        if (!output.has_value())
            return {};
        const auto tags = juce::JSON::parse (*output)["format"]["tags"];
        if (auto* object = tags.getDynamicObject())
            for (const auto& property : object->getProperties())
                if (property.name.toString().equalsIgnoreCase ("comment") ||
                    property.name.toString().equalsIgnoreCase (EmbeddedRecipe::flacField))
                    return property.value.toString();
        return {};
    }

    /** A copy of a WAV or AIFF file with an odd-sized chunk of another program's,
        and its pad byte, put right after "WAVE" or "AIFF". */
    juce::MemoryBlock withOddChunkInFront (const juce::File& file, AudioFileFormat format)
    {
        // AIFF stores chunk sizes big-endian and WAV stores them little-endian, so one lambda
        // writes whichever the container needs.
        const bool bigEndian = format == AudioFileFormat::aiff;
        const auto sizeField = [bigEndian] (juce::MemoryOutputStream& out, int size)
        { bigEndian ? out.writeIntBigEndian (size) : out.writeInt (size); };

        juce::MemoryOutputStream chunk;
        chunk.write ("appx", 4);
        sizeField (chunk, 3);
        // The chunk is 12 bytes in all: an 8-byte id and size, 3 data bytes and the pad that keeps
        // the next chunk on an even offset.
        chunk.write ("\x01\x02\x03\x00", 4); // three bytes and the pad

        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        // Offset 12 is just past the 4-byte form id, the 4-byte form size and the 4-byte "WAVE" or
        // "AIFF", so the chunk comes before every chunk the export wrote.
        bytes.insert (chunk.getData(), chunk.getDataSize(), 12);
        juce::MemoryOutputStream formSize;
        // The form size counts everything after its own first 8 bytes. Rewriting it keeps the
        // container consistent, and here it grows by 12.
        sizeField (formSize, (int) bytes.getSize() - 8);
        bytes.copyFrom (formSize.getData(), 4, 4);
        return bytes;
    }

    /** file with count empty chunks of an unknown kind after its 12-byte
        header, and the container's size raised to match. */
    void insertEmptyChunks (const juce::File& file, int count, bool bigEndian)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::MemoryOutputStream out;
        // Each empty chunk adds 8 bytes, its id and a zero size. For example, 4000 chunks raise
        // the form size by 32000.
        const auto size = (juce::uint32) (bytes.getSize() - 8 + 8 * (size_t) count);
        out.write (bytes.getData(), 4);
        if (bigEndian)
            out.writeIntBigEndian ((int) size);
        else
            out.writeInt ((int) size);
        // Copies the form type ("WAVE" or "AIFF") unchanged before the new chunks.
        out.write (static_cast<const char*> (bytes.getData()) + 8, 4);
        for (int i = 0; i < count; ++i)
        {
            out.write ("XTRA", 4);
            // Zero reads the same in either byte order, so little-endian writing serves AIFF as
            // well.
            out.writeInt (0);
        }
        out.write (static_cast<const char*> (bytes.getData()) + 12, bytes.getSize() - 12);
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }

    /** The offset of the little-endian length before the recipe's entry in a
        FLAC file's Vorbis comment, or 0. */
    size_t recipeEntryLength (const juce::MemoryBlock& bytes)
    {
        // In a Vorbis comment each "NAME=value" entry follows a 32-bit little-endian length, so
        // that length starts 4 bytes before the field name. The function returns 0 when the name
        // is not found.
        const std::string field = std::string (EmbeddedRecipe::flacField) + "=";
        const std::string_view data (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto at = data.find (field);
        return at != std::string_view::npos && at >= 4 ? at - 4 : 0;
    }
} // namespace

// Round trip through every container and word length: the recipe read back must equal the one
// written, both as a value and as text.
TEST (EmbeddedRecipe, EveryContainerAndWordLengthGivesItBackExactly)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (2, 5000, 44100.0, 0.7f, 3);
    for (const auto& c : containerCases)
    {
        SCOPED_TRACE (describe (c).toStdString());
        const auto recipe = recipeFor (c);
        const auto file = folder.file ("master" + OutputFileTypes::extensionOf (c.format));
        ASSERT_TRUE (AudioFileExport::write (master, 44100.0, file, recipe).wasOk());

        std::optional<Recipe> read;
        const auto result = EmbeddedRecipe::read (file, read);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_TRUE (read.has_value());
        EXPECT_TRUE (*read == recipe);
        EXPECT_EQ (RecipeText::write (*read), RecipeText::write (recipe));
    }
}

TEST (EmbeddedRecipe, IsFoundPastAChunkOfOddSize)
{
    // 24-bit mono with an odd number of frames: the audio's size is odd, and an
    // AIFF's comment comes after it. Another program may also have put a chunk of
    // odd size before the comment.
    test::TemporaryFolder folder;
    // With 4999 mono frames of 3 bytes, the audio is 14997 bytes, an odd size, so it carries a pad
    // byte, and the AIFF's comment comes after it.
    const auto master = test::makeTestSignal (1, 4999, 44100.0, 0.7f, 3);
    for (const auto format : {AudioFileFormat::aiff, AudioFileFormat::wav})
    {
        const ContainerCase c{format, 24};
        SCOPED_TRACE (describe (c).toStdString());
        const auto recipe = recipeFor (c);
        const auto file = folder.file ("mono" + OutputFileTypes::extensionOf (format));
        ASSERT_TRUE (AudioFileExport::write (master, 44100.0, file, recipe).wasOk());
        const auto retagged = folder.file ("retagged" + OutputFileTypes::extensionOf (format));
        const auto bytes = withOddChunkInFront (file, format);
        ASSERT_TRUE (retagged.replaceWithData (bytes.getData(), bytes.getSize()));

        // Both the exported file and its copy with the foreign chunk in front must give back the
        // recipe.
        for (const auto& written : {file, retagged})
        {
            SCOPED_TRACE (written.getFileName().toStdString());
            std::optional<Recipe> read;
            const auto result = EmbeddedRecipe::read (written, read);
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            ASSERT_TRUE (read.has_value());
            EXPECT_TRUE (*read == recipe);
        }
    }
}

TEST (EmbeddedRecipe, DecodersReadTheSameSamplesAsFromAFileWithoutIt)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (2, 6000, 48000.0, 0.8f, 8);
    for (const auto& c : containerCases)
    {
        SCOPED_TRACE (describe (c).toStdString());
        const auto recipe = recipeFor (c);
        const auto extension = OutputFileTypes::extensionOf (c.format);
        const auto with = folder.file ("with" + extension);
        const auto without = folder.file ("without" + extension);
        ASSERT_TRUE (AudioFileExport::write (master, 48000.0, with, recipe).wasOk());
        // Writing with recipe.output alone leaves the recipe out, so this file is the baseline,
        // and the file with the recipe must be the larger one.
        ASSERT_TRUE (AudioFileExport::write (master, 48000.0, without, recipe.output).wasOk());
        EXPECT_GT (with.getSize(), without.getSize());

        // The stage's own reader, and sox, which owes nothing to our code.
        const auto ours = test::decode (with, c.format);
        const auto before = test::decode (without, c.format);
        ASSERT_TRUE (ours.has_value() && before.has_value());
        // Our own reader must see bit-identical samples with and without the recipe.
        EXPECT_TRUE (test::sameBits (ours->audio, before->audio));

        const auto soxWith = test::decodeWithSox (with, folder.file ("with.f64"));
        const auto soxWithout = test::decodeWithSox (without, folder.file ("without.f64"));
        // sox must still find exactly 6000 frames, so the recipe's bytes are never taken for
        // audio.
        ASSERT_EQ (soxWith.getNumSamples(), master.getNumSamples());
        ASSERT_EQ (soxWith.getNumChannels(), soxWithout.getNumChannels());
        for (int ch = 0; ch < soxWith.getNumChannels(); ++ch)
            for (int i = 0; i < soxWith.getNumSamples(); ++i)
                ASSERT_EQ (soxWith.getSample (ch, i), soxWithout.getSample (ch, i)) << ch << " " << i;
    }
}

TEST (EmbeddedRecipe, FlacDecodesToTheSameSamples)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (2, 6000, 44100.0, 0.8f, 4);
    const auto recipe = recipeFor ({AudioFileFormat::flac, 24});
    ASSERT_TRUE (AudioFileExport::write (master, 44100.0, folder.file ("with.flac"), recipe).wasOk());
    ASSERT_TRUE (
        AudioFileExport::write (master, 44100.0, folder.file ("without.flac"), recipe.output).wasOk());
    for (const auto* name : {"with", "without"})
        ASSERT_TRUE (
            test::runTool ({"flac", "-d", "-s", "--force-raw-format", "--endian=little", "--sign=signed",
                            "-o", folder.file (juce::String (name) + ".raw").getFullPathName(),
                            folder.file (juce::String (name) + ".flac").getFullPathName()})
                .has_value());
    juce::MemoryBlock with, without;
    ASSERT_TRUE (folder.file ("with.raw").loadFileAsData (with));
    ASSERT_TRUE (folder.file ("without.raw").loadFileAsData (without));
    // 6000 frames × 2 channels × 3 bytes gives 36000 raw bytes. The decoded data must be identical
    // with the recipe and without it.
    EXPECT_EQ (with.getSize(), (size_t) 6000 * 2 * 3);
    EXPECT_EQ (with, without);
}

TEST (EmbeddedRecipe, FfprobeShowsItInEveryContainer)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (1, 3000, 44100.0, 0.5f, 2);
    for (const auto& c : containerCases)
    {
        SCOPED_TRACE (describe (c).toStdString());
        const auto recipe = recipeFor (c);
        const auto file = folder.file ("shown" + OutputFileTypes::extensionOf (c.format));
        ASSERT_TRUE (AudioFileExport::write (master, 44100.0, file, recipe).wasOk());
        // ffprobe must show the recipe text exactly as RecipeText writes it, in every container.
        EXPECT_EQ (tagShownByFfprobe (file), RecipeText::write (recipe));
    }
}

TEST (EmbeddedRecipe, AFileWithoutOneOrWithAnotherCommentHasNone)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (2, 2000, 44100.0, 0.5f, 2);
    // Files of every output format, written from settings with no recipe, must read as having
    // none.
    for (const auto format : OutputFileTypes::all())
    {
        const auto file = folder.file ("plain" + OutputFileTypes::extensionOf (format));
        OutputSettings settings;
        settings.format = format;
        ASSERT_TRUE (AudioFileExport::write (master, 44100.0, file, settings).wasOk());
        // read starts out holding a recipe, so the check shows that reading clears it instead of
        // leaving the old value.
        std::optional<Recipe> read = test::exampleRecipe();
        EXPECT_TRUE (EmbeddedRecipe::read (file, read).wasOk());
        EXPECT_FALSE (read.has_value());
    }

    // A WAV someone tagged by hand.
    const auto tagged = folder.file ("tagged.wav");
    test::writeAudioFile (tagged, master, 44100.0);
    juce::StringPairArray comment;
    comment.set (juce::WavAudioFormat::riffInfoComment2, "mastered by hand");
    // A hand-written comment sits where the recipe would go; it must be neither taken as a recipe
    // nor reported as damaged.
    ASSERT_TRUE (juce::WavAudioFormat().replaceMetadataInFile (tagged, comment));
    std::optional<Recipe> read;
    EXPECT_TRUE (EmbeddedRecipe::read (tagged, read).wasOk());
    EXPECT_FALSE (read.has_value());

    // Not audio at all, and no file.
    const auto text = folder.file ("notes.wav");
    // Four bytes of text are too short to be any container, yet they count as a file with no
    // recipe. A missing file is the only failure here.
    ASSERT_TRUE (text.replaceWithText ("RIFF"));
    EXPECT_TRUE (EmbeddedRecipe::read (text, read).wasOk());
    EXPECT_FALSE (read.has_value());
    EXPECT_TRUE (EmbeddedRecipe::read (folder.file ("missing.wav"), read).failed());
}

// The walk for a recipe goes over a bounded number of chunks: one after a few
// thousand is found, and a file of more says so rather than holding up its reader.
TEST (EmbeddedRecipe, IsFoundAfterThousandsOfChunksAndAFileOfMoreSaysSo)
{
    test::TemporaryFolder folder;
    const auto master = test::makeTestSignal (1, 1001, 44100.0, 0.7f, 3);
    for (const auto& c : {ContainerCase{AudioFileFormat::wav, 24}, ContainerCase{AudioFileFormat::aiff, 24}})
        for (const int chunks : {4000, 5000})
        {
            SCOPED_TRACE (describe (c).toStdString() + ", " + std::to_string (chunks) + " chunks");
            const auto recipe = recipeFor (c);
            const auto file = folder.file ("master" + OutputFileTypes::extensionOf (c.format));
            ASSERT_TRUE (AudioFileExport::write (master, 44100.0, file, recipe).wasOk());
            // 4000 chunks stay under the 4096 the error message names, and 5000 go past it. The
            // recipe sits after all the inserted chunks, so only the first count reaches it.
            insertEmptyChunks (file, chunks, c.format == AudioFileFormat::aiff);

            std::optional<Recipe> read;
            const auto result = EmbeddedRecipe::read (file, read);
            if (chunks == 4000)
            {
                ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
                ASSERT_TRUE (read.has_value());
                EXPECT_TRUE (*read == recipe);
            }
            else
            {
                EXPECT_EQ (result.getErrorMessage(),
                           "it holds more than 4096 chunks, and no recipe among the first of them");
                EXPECT_FALSE (read.has_value());
            }
        }
}

TEST (EmbeddedRecipe, AFolderOrAFlacWhoseCommentLiesAboutItsLengthSaysWhatIsWrong)
{
    test::TemporaryFolder folder;
    std::optional<Recipe> read;
    // A folder is refused with the same words the loader's input check uses.
    EXPECT_EQ (EmbeddedRecipe::read (folder.get(), read).getErrorMessage(), "is a folder, not an audio file");

    const auto file = folder.file ("master.flac");
    ASSERT_TRUE (AudioFileExport::write (test::makeTestSignal (2, 1000, 44100.0), 44100.0, file,
                                         recipeFor ({AudioFileFormat::flac, 16}))
                     .wasOk());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // A length of 0 would mean the recipe's entry was not found, and the damage below would then
    // land on the wrong bytes.
    const auto length = recipeEntryLength (bytes);
    ASSERT_GT (length, 0u);
    // The entry claims more bytes than its block holds, or than the file does.
    for (const juce::uint8 lie : {0x01, 0x7f})
    {
        SCOPED_TRACE ((int) lie);
        auto damaged = bytes;
        // These are the two high bytes of the entry's little-endian length. The entry then claims
        // at least 0x01010000, about 16.8 million bytes, beyond any FLAC metadata block's 24-bit
        // size. The larger value claims about 2.1 billion bytes, beyond the whole file.
        damaged[length + 2] = lie;
        damaged[length + 3] = lie;
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
        const auto result = EmbeddedRecipe::read (file, read);
        EXPECT_TRUE (result.getErrorMessage().startsWith ("its Vorbis comment cannot be read"))
            << result.getErrorMessage();
        EXPECT_FALSE (read.has_value());
    }
}

TEST (EmbeddedRecipe, ADamagedRecipeInAFileIsReportedNotTaken)
{
    test::TemporaryFolder folder;
    // Changing 16 to 17 keeps the text well formed but gives it one value the recipe's rules
    // refuse.
    auto text = RecipeText::write (test::exampleRecipe()).replace ("\"bits\":16", "\"bits\":17");
    const auto file = folder.file ("damaged.wav");
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        // The recipe is written directly as WAV metadata, bypassing the export, which would not
        // write a bad recipe.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), 44100.0, 1, 16, EmbeddedRecipe::wavMetadata (text), 0));
        ASSERT_NE (writer, nullptr);
        // Once the writer exists it owns the stream, so the unique_ptr lets go of it. Leaving the
        // block destroys the writer, which finishes the file before it is read.
        stream.release();
        const auto audio = test::makeTestSignal (1, 100, 44100.0);
        writer->writeFromAudioSampleBuffer (audio, 0, 100);
    }
    std::optional<Recipe> read;
    const auto result = EmbeddedRecipe::read (file, read);
    // The validation message must reach the caller, and no recipe is taken from the file.
    EXPECT_TRUE (result.getErrorMessage().contains ("\"output.bits\" must be 16 or 24 for FLAC, not 17"))
        << result.getErrorMessage();
    EXPECT_FALSE (read.has_value());
}

} // namespace tarnwell

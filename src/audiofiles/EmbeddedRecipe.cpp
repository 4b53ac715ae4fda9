#include "audiofiles/EmbeddedRecipe.h"

#include "audiofiles/RecipeText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/metadata.h>

#include <memory>
#include <string>

namespace tarnwell
{

namespace
{
    /** No chunk or comment of a file is read beyond this: far above a recipe's
        size, so that an oversized one is still reported with its size. */
    constexpr juce::int64 largestTextRead = 1 << 24;

    /** Ids are compared as bytes: a damaged file's need not be text. */
    struct ChunkHeader
    {
        std::string id;
        juce::int64 size = 0;
        juce::int64 dataStart = 0;
    };

    /** The chunk at stream's position: RIFF sizes are little-endian, AIFF's big. */
    std::optional<ChunkHeader> readChunkHeader (juce::InputStream& stream, bool bigEndian)
    {
        char id[4];
        if (stream.read (id, 4) != 4 || stream.isExhausted())
            return std::nullopt;
        const auto size = bigEndian ? stream.readIntBigEndian() : stream.readInt();
        return ChunkHeader{std::string (id, 4), (juce::int64) (juce::uint32) size, stream.getPosition()};
    }

    /** Skips to the chunk after header's; chunks are padded to even sizes. */
    bool skipChunk (juce::InputStream& stream, const ChunkHeader& header)
    {
        return stream.setPosition (header.dataStart + header.size + (header.size & 1));
    }

    juce::MemoryBlock readData (juce::InputStream& stream, const ChunkHeader& header)
    {
        juce::MemoryBlock data;
        stream.readIntoMemoryBlock (data, (ssize_t) std::min (header.size, largestTextRead));
        // INFO values end in a zero byte, and a writer may pad with more.
        auto size = data.getSize();
        while (size > 0 && data[size - 1] == 0)
            --size;
        data.setSize (size);
        return data;
    }

    /** The value of the first sub-chunk called id in the chunks from stream's
        position to end. */
    std::optional<juce::MemoryBlock> findChunk (juce::InputStream& stream, juce::int64 end, const char* id,
                                                bool bigEndian)
    {
        while (stream.getPosition() + 8 <= end)
        {
            const auto header = readChunkHeader (stream, bigEndian);
            if (!header.has_value())
                return std::nullopt;
            if (header->id == id)
                return readData (stream, *header);
            if (!skipChunk (stream, *header))
                return std::nullopt;
        }
        return std::nullopt;
    }

    /** A WAV's LIST/INFO comment. */
    juce::MemoryBlock findInWav (juce::InputStream& stream)
    {
        const auto end = stream.getTotalLength();
        while (stream.getPosition() + 12 <= end)
        {
            const auto header = readChunkHeader (stream, false);
            if (!header.has_value())
                break;
            if (header->id == "LIST")
            {
                char type[4];
                if (stream.read (type, 4) == 4 && std::string (type, 4) == "INFO")
                    if (auto text = findChunk (stream, std::min (end, header->dataStart + header->size),
                                               "ICMT", false))
                        return *text;
            }
            if (header->id == "data" || !skipChunk (stream, *header))
                break;
        }
        return {};
    }

    juce::MemoryBlock findInAiff (juce::InputStream& stream)
    {
        return findChunk (stream, stream.getTotalLength(), "ANNO", true).value_or (juce::MemoryBlock());
    }

    juce::Result findInFlac (const juce::File& file, juce::MemoryBlock& text)
    {
        FLAC__StreamMetadata* tags = nullptr;
        if (!FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &tags))
            return juce::Result::ok(); // no Vorbis comment block at all

        const std::unique_ptr<FLAC__StreamMetadata, decltype (&FLAC__metadata_object_delete)> owned (
            tags, &FLAC__metadata_object_delete);
        const auto& comments = tags->data.vorbis_comment;
        const auto fieldLength = (unsigned) strlen (EmbeddedRecipe::flacField);
        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
        {
            const auto& entry = comments.comments[i];
            if (FLAC__metadata_object_vorbiscomment_entry_matches (entry, EmbeddedRecipe::flacField,
                                                                   fieldLength))
            {
                text.replaceAll (entry.entry + fieldLength + 1, entry.length - fieldLength - 1);
                return juce::Result::ok();
            }
        }
        return juce::Result::ok();
    }

    using Chain = std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)>;
    using Iterator = std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)>;

    juce::Result chainFailure (FLAC__Metadata_Chain* chain)
    {
        return juce::Result::fail (
            "the recipe could not be added to the FLAC file (" +
            juce::String (FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status (chain)]) + ")");
    }
} // namespace

juce::StringPairArray EmbeddedRecipe::wavMetadata (const juce::String& text)
{
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::riffInfoComment2, text);
    return metadata;
}

juce::Result EmbeddedRecipe::appendToAiff (juce::FileOutputStream& file, const juce::String& text)
{
    file.flush();
    const auto end = file.getFile().getSize();
    const auto bytes = (juce::int64) text.getNumBytesAsUTF8();
    const bool padded = (bytes & 1) != 0;

    const bool written =
        file.setPosition (end) && file.write ("ANNO", 4) && file.writeIntBigEndian ((int) bytes) &&
        file.write (text.toRawUTF8(), (size_t) bytes) && (!padded || file.writeByte (0)) &&
        file.setPosition (4) && file.writeIntBigEndian ((int) (end + 8 + bytes + (padded ? 1 : 0) - 8));
    file.flush();
    if (!written || file.getStatus().failed())
        return juce::Result::fail ("the recipe could not be added to the AIFF file");
    return juce::Result::ok();
}

juce::Result EmbeddedRecipe::addToFlac (const juce::File& file, const juce::String& text)
{
    const Chain chain (FLAC__metadata_chain_new(), &FLAC__metadata_chain_delete);
    const Iterator iterator (FLAC__metadata_iterator_new(), &FLAC__metadata_iterator_delete);
    if (chain == nullptr || iterator == nullptr)
        return juce::Result::fail ("out of memory");
    if (!FLAC__metadata_chain_read (chain.get(), file.getFullPathName().toRawUTF8()))
        return chainFailure (chain.get());

    FLAC__metadata_iterator_init (iterator.get(), chain.get());
    FLAC__StreamMetadata* comments = nullptr;
    do
    {
        if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            comments = FLAC__metadata_iterator_get_block (iterator.get());
    } while (comments == nullptr && FLAC__metadata_iterator_next (iterator.get()));

    if (comments == nullptr)
    {
        // After STREAMINFO, which comes first.
        FLAC__metadata_iterator_init (iterator.get(), chain.get());
        comments = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (comments == nullptr || !FLAC__metadata_iterator_insert_block_after (iterator.get(), comments))
        {
            FLAC__metadata_object_delete (comments);
            return chainFailure (chain.get());
        }
    }

    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, flacField, text.toRawUTF8()))
        return juce::Result::fail ("the recipe could not be added to the FLAC file");
    if (!FLAC__metadata_object_vorbiscomment_append_comment (comments, entry, false))
    {
        free (entry.entry);
        return juce::Result::fail ("the recipe could not be added to the FLAC file");
    }

    if (!FLAC__metadata_chain_write (chain.get(), false, false))
        return chainFailure (chain.get());
    return juce::Result::ok();
}

juce::Result EmbeddedRecipe::findText (const juce::File& file, juce::MemoryBlock& text)
{
    text.reset();
    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return juce::Result::fail ("cannot be read: " + stream.getStatus().getErrorMessage());

    char magic[12] = {};
    if (stream.read (magic, 12) != 12)
        return juce::Result::ok();
    const std::string kind (magic, 4);
    const std::string form (magic + 8, 4);

    if ((kind == "RIFF" || kind == "RF64") && form == "WAVE")
        text = findInWav (stream);
    else if (kind == "FORM" && (form == "AIFF" || form == "AIFC"))
        text = findInAiff (stream);
    else if (kind == "fLaC")
        return findInFlac (file, text);
    return juce::Result::ok();
}

juce::Result EmbeddedRecipe::read (const juce::File& file, std::optional<Recipe>& recipe)
{
    recipe.reset();
    juce::MemoryBlock text;
    if (const auto found = findText (file, text); found.failed())
        return found;
    if (text.isEmpty() || !RecipeText::isMarked (text.getData(), text.getSize()))
        return juce::Result::ok();

    Recipe read;
    if (const auto result = RecipeText::read (text.getData(), text.getSize(), read); result.failed())
        return result;
    recipe = read;
    return juce::Result::ok();
}

} // namespace tarnwell

/*
 * Stores a recipe's text inside a written master and finds it again. Each container gets it its
 * own way: a WAV through JUCE's writer metadata as an INFO comment, an AIFF as an ANNO chunk
 * appended to the finished file with its FORM size patched, and a FLAC as a Vorbis comment field
 * added through libFLAC's chain. findText tells the containers apart by their first twelve bytes.
 * It walks RIFF or AIFF chunks through a buffered stream, with one budget of chunks shared by
 * nested walks, or asks libFLAC for the comment block. read then parses the text only when
 * RecipeText marks it as a recipe.
 */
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

    /** No more chunks than this are walked in search of a recipe: a master
        Tarnwell writes has a handful, and a file of millions of empty ones
        would otherwise hold up whoever opened it. */
    constexpr int mostChunksWalked = 4096;

    /** Chunk headers are read from a buffer of this size rather than one
        system call each. */
    constexpr int walkBufferBytes = 1 << 16;

    /** Why a walk stopped short of the file's end, or Result::ok(). */
    juce::Result tooManyChunks()
    {
        return juce::Result::fail ("it holds more than " + juce::String (mostChunksWalked) +
                                   " chunks, and no recipe among the first of them");
    }

    /** Ids are compared as bytes: a damaged file's need not be text. */
    struct ChunkHeader
    {
        // The four id bytes exactly as read.
        std::string id;
        // The size field as written: the data's bytes, without the 8-byte header or a pad byte.
        juce::int64 size = 0;
        // Stream position just after the header, where the data starts; skipChunk seeks from it.
        juce::int64 dataStart = 0;
    };

    /** The chunk at stream's position: RIFF sizes are little-endian, AIFF's big. */
    std::optional<ChunkHeader> readChunkHeader (juce::InputStream& stream, bool bigEndian)
    {
        unsigned char bytes[8];
        // Four id bytes then a 32-bit size; a short read at the end of the file gives no header.
        if (stream.read (bytes, 8) != 8)
            return std::nullopt;
        // Read as an unsigned 32-bit value and widened, so a size above 2 GB stays positive.
        const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (bytes + 4)
                                    : juce::ByteOrder::littleEndianInt (bytes + 4);
        return ChunkHeader{std::string ((const char*) bytes, 4), (juce::int64) size, stream.getPosition()};
    }

    /** Skips to the chunk after header's; chunks are padded to even sizes. */
    bool skipChunk (juce::InputStream& stream, const ChunkHeader& header)
    {
        // A 5-byte chunk takes 6: the next header starts at dataStart + 5 + 1. False when the seek
        // fails.
        return stream.setPosition (header.dataStart + header.size + (header.size & 1));
    }

    juce::MemoryBlock readData (juce::InputStream& stream, const ChunkHeader& header)
    {
        juce::MemoryBlock data;
        // No more than largestTextRead bytes are read, however large the chunk claims to be.
        stream.readIntoMemoryBlock (data, (ssize_t) std::min (header.size, largestTextRead));
        // INFO values end in a zero byte, and a writer may pad with more.
        auto size = data.getSize();
        // Trailing zero bytes are dropped: "abc" followed by two zeros becomes three bytes.
        while (size > 0 && data[size - 1] == 0)
            --size;
        data.setSize (size);
        return data;
    }

    /** The value of the first sub-chunk called id in the chunks from stream's
        position to end; chunksLeft counts down with each chunk walked. */
    std::optional<juce::MemoryBlock> findChunk (juce::InputStream& stream, juce::int64 end, const char* id,
                                                bool bigEndian, int& chunksLeft)
    {
        // Stops when a whole 8-byte header no longer fits before end, or when the budget runs out.
        // The pre-decrement leaves chunksLeft at -1 when the budget ran out, which findText takes
        // as too many chunks.
        while (stream.getPosition() + 8 <= end && --chunksLeft >= 0)
        {
            const auto header = readChunkHeader (stream, bigEndian);
            if (!header.has_value())
                return std::nullopt;
            // The first chunk with a matching id wins; its data is read from the current position,
            // just past its header.
            if (header->id == id)
                return readData (stream, *header);
            if (!skipChunk (stream, *header))
                return std::nullopt;
        }
        return std::nullopt;
    }

    /** A WAV's LIST/INFO comment. */
    juce::MemoryBlock findInWav (juce::InputStream& stream, juce::int64 end, int& chunksLeft)
    {
        // 12 bytes: a chunk header plus the 4-byte list type this loop may read.
        while (stream.getPosition() + 12 <= end && --chunksLeft >= 0)
        {
            const auto header = readChunkHeader (stream, false);
            if (!header.has_value())
                break;
            if (header->id == "LIST")
            {
                char type[4];
                // For an INFO list, the sub-chunks are searched only up to the list's own end, or
                // the file's if that comes first, with the same budget; a list of another type is
                // skipped whole.
                if (stream.read (type, 4) == 4 && std::string (type, 4) == "INFO")
                    if (auto text = findChunk (stream, std::min (end, header->dataStart + header->size),
                                               "ICMT", false, chunksLeft))
                        return *text;
            }
            // skipChunk seeks from the LIST's dataStart, so it lands past the list even after a
            // sub-chunk search moved the stream. The walk ends at the data chunk, so only an INFO
            // list placed before the audio is found.
            if (header->id == "data" || !skipChunk (stream, *header))
                break;
        }
        return {};
    }

    juce::MemoryBlock findInAiff (juce::InputStream& stream, juce::int64 end, int& chunksLeft)
    {
        // The search starts just past the 12-byte FORM header. Unlike the WAV walk, it goes on
        // past the sound data, where appendToAiff puts its chunk.
        return findChunk (stream, end, "ANNO", true, chunksLeft).value_or (juce::MemoryBlock());
    }

    using SimpleIterator =
        std::unique_ptr<FLAC__Metadata_SimpleIterator, decltype (&FLAC__metadata_simple_iterator_delete)>;
    using Metadata = std::unique_ptr<FLAC__StreamMetadata, decltype (&FLAC__metadata_object_delete)>;

    juce::Result flacFailure (const char* what, const SimpleIterator& blocks)
    {
        // Adds libFLAC's own status text to what failed.
        return juce::Result::fail (
            juce::String (what) + " (" +
            FLAC__Metadata_SimpleIteratorStatusString[FLAC__metadata_simple_iterator_status (blocks.get())] +
            ")");
    }

    /** Whether comment's fields take the bytes its block says: libFLAC drops
        the fields from one whose length lies onwards without a word. */
    juce::Result checkLength (const FLAC__StreamMetadata& comment, unsigned blockBytes)
    {
        const auto& fields = comment.data.vorbis_comment;
        // A Vorbis comment block is a 4-byte vendor length, the vendor string and a 4-byte count,
        // then each comment with a 4-byte length. A 12-byte vendor and one 20-byte comment take 8
        // + 12 + (4 + 20) = 44 bytes.
        juce::int64 bytes = 8 + (juce::int64) fields.vendor_string.length;
        for (FLAC__uint32 i = 0; i < fields.num_comments; ++i)
            bytes += 4 + (juce::int64) fields.comments[i].length;
        if (bytes == (juce::int64) blockBytes)
            return juce::Result::ok();
        return juce::Result::fail ("its Vorbis comment cannot be read: its block holds " +
                                   juce::String (blockBytes) +
                                   " bytes, and its fields that can be read take " + juce::String (bytes));
    }

    /** The file's Vorbis comment block: null when it has none, a failure
        when its metadata cannot be read (a block whose length lies, say). */
    juce::Result readVorbisComment (const juce::File& file, Metadata& comment)
    {
        SimpleIterator blocks (FLAC__metadata_simple_iterator_new(), &FLAC__metadata_simple_iterator_delete);
        if (blocks == nullptr)
            throw std::bad_alloc();
        // Opened read-only (true), without keeping the file's stats (false).
        if (!FLAC__metadata_simple_iterator_init (blocks.get(), file.getFullPathName().toRawUTF8(), true,
                                                  false))
            return flacFailure ("its FLAC metadata cannot be read", blocks);

        // At most mostChunksWalked blocks are looked at, as with the RIFF and AIFF walks.
        for (int chunksLeft = mostChunksWalked; --chunksLeft >= 0;)
        {
            if (FLAC__metadata_simple_iterator_get_block_type (blocks.get()) ==
                FLAC__METADATA_TYPE_VORBIS_COMMENT)
            {
                // get_block hands back a copy that the caller owns; Metadata's deleter frees it.
                comment.reset (FLAC__metadata_simple_iterator_get_block (blocks.get()));
                if (comment == nullptr)
                    return flacFailure ("its Vorbis comment cannot be read", blocks);
                return checkLength (*comment, FLAC__metadata_simple_iterator_get_block_length (blocks.get()));
            }
            // A failed next whose status is still OK is taken as the end of the metadata: ok, with
            // comment left null, meaning no comment block. Any other status is a read failure.
            if (!FLAC__metadata_simple_iterator_next (blocks.get()))
                return FLAC__metadata_simple_iterator_status (blocks.get()) ==
                               FLAC__METADATA_SIMPLE_ITERATOR_STATUS_OK
                           ? juce::Result::ok()
                           : flacFailure ("its FLAC metadata cannot be read", blocks);
        }
        return tooManyChunks();
    }

    juce::Result findInFlac (const juce::File& file, juce::MemoryBlock& text)
    {
        Metadata tags (nullptr, &FLAC__metadata_object_delete);
        // Returns a failure as it is. When there is no comment block, it returns ok with text
        // still empty, since findText cleared it.
        if (const auto read = readVorbisComment (file, tags); read.failed() || tags == nullptr)
            return read;

        const auto& comments = tags->data.vorbis_comment;
        // Only the first entry whose field name matches flacField is used.
        const auto fieldLength = (unsigned) strlen (EmbeddedRecipe::flacField);
        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
        {
            const auto& entry = comments.comments[i];
            if (FLAC__metadata_object_vorbiscomment_entry_matches (entry, EmbeddedRecipe::flacField,
                                                                   fieldLength))
            {
                // The value follows the name and its "=": for a 6-byte field name in a 100-byte
                // entry, the 93 bytes from offset 7 are copied.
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
    // findInWav reads this back from the ICMT sub-chunk of a LIST/INFO chunk.
    metadata.set (juce::WavAudioFormat::riffInfoComment2, text);
    return metadata;
}

juce::Result EmbeddedRecipe::appendToAiff (juce::FileOutputStream& file, const juce::String& text)
{
    // Flushed first, so the size read from disk includes everything the stream has buffered; the
    // chunk then goes at that end.
    file.flush();
    const auto end = file.getFile().getSize();
    const auto bytes = (juce::int64) text.getNumBytesAsUTF8();
    // An odd-length text is followed by a pad byte, which is not counted in the chunk's own size.
    const bool padded = (bytes & 1) != 0;

    // The FORM size at offset 4 counts all that follows its 8-byte header. A 1000-byte file with a
    // 5-byte text grows to 1000 + 8 + 5 + 1 = 1014 bytes, so the field becomes 1006.
    const bool written =
        file.setPosition (end) && file.write ("ANNO", 4) && file.writeIntBigEndian ((int) bytes) &&
        file.write (text.toRawUTF8(), (size_t) bytes) && (!padded || file.writeByte (0)) &&
        file.setPosition (4) && file.writeIntBigEndian ((int) (end + 8 + bytes + (padded ? 1 : 0) - 8));
    file.flush();
    // The stream's status catches a write error that the chained calls did not report.
    if (!written || file.getStatus().failed())
        return juce::Result::fail ("the recipe could not be added to the AIFF file");
    return juce::Result::ok();
}

juce::Result EmbeddedRecipe::addToFlac (const juce::File& file, const juce::String& text)
{
    // libFLAC's chain reads all metadata blocks into memory, the edit is made there, and
    // chain_write puts the metadata back in the file.
    const Chain chain (FLAC__metadata_chain_new(), &FLAC__metadata_chain_delete);
    const Iterator iterator (FLAC__metadata_iterator_new(), &FLAC__metadata_iterator_delete);
    if (chain == nullptr || iterator == nullptr)
        return juce::Result::fail ("out of memory");
    if (!FLAC__metadata_chain_read (chain.get(), file.getFullPathName().toRawUTF8()))
        return chainFailure (chain.get());

    FLAC__metadata_iterator_init (iterator.get(), chain.get());
    FLAC__StreamMetadata* comments = nullptr;
    // The first Vorbis comment block gets the field; a block fetched from the iterator stays owned
    // by the chain.
    do
    {
        if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            comments = FLAC__metadata_iterator_get_block (iterator.get());
    } while (comments == nullptr && FLAC__metadata_iterator_next (iterator.get()));

    if (comments == nullptr)
    {
        // After STREAMINFO, which comes first.
        FLAC__metadata_iterator_init (iterator.get(), chain.get());
        // Once inserted, the new block belongs to the chain; when the insert fails it does not, so
        // it is deleted here.
        comments = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (comments == nullptr || !FLAC__metadata_iterator_insert_block_after (iterator.get(), comments))
        {
            FLAC__metadata_object_delete (comments);
            return chainFailure (chain.get());
        }
    }

    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // Builds the name=value entry in a new buffer that this function owns.
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, flacField, text.toRawUTF8()))
        return juce::Result::fail ("the recipe could not be added to the FLAC file");
    // With copy false, the block takes over entry's buffer on success; on failure it stays here,
    // hence the free.
    if (!FLAC__metadata_object_vorbiscomment_append_comment (comments, entry, false))
    {
        free (entry.entry);
        return juce::Result::fail ("the recipe could not be added to the FLAC file");
    }

    // With padding not used (first false), libFLAC may rewrite the whole file when the metadata
    // grows; false also leaves the file's stats unkept.
    if (!FLAC__metadata_chain_write (chain.get(), false, false))
        return chainFailure (chain.get());
    return juce::Result::ok();
}

juce::Result EmbeddedRecipe::findText (const juce::File& path, juce::MemoryBlock& text)
{
    // Cleared first, so every early return leaves text empty.
    text.reset();
    if (path.isDirectory())
        return juce::Result::fail ("is a folder, not an audio file");
    juce::FileInputStream file (path);
    if (file.failedToOpen())
        return juce::Result::fail ("cannot be read: " + file.getStatus().getErrorMessage());
    // The file's size is asked once: JUCE's stream asks the file system each time.
    const auto end = file.getTotalLength();
    // Buffers reads from file without owning it.
    juce::BufferedInputStream stream (file, walkBufferBytes);

    char magic[12] = {};
    // A file shorter than 12 bytes has no container to search: ok with no text, as for a kind not
    // known below.
    if (stream.read (magic, 12) != 12)
        return juce::Result::ok();
    const std::string kind (magic, 4);
    const std::string form (magic + 8, 4);

    int chunksLeft = mostChunksWalked;
    // RIFF or RF64 with WAVE, FORM with AIFF or AIFC, or the FLAC marker; any other start gives ok
    // and no text.
    if ((kind == "RIFF" || kind == "RF64") && form == "WAVE")
        text = findInWav (stream, end, chunksLeft);
    else if (kind == "FORM" && (form == "AIFF" || form == "AIFC"))
        text = findInAiff (stream, end, chunksLeft);
    else if (kind == "fLaC")
        return findInFlac (path, text);
    // A search that used up its budget without finding text fails; text found before the budget
    // ran out is ok.
    return text.isEmpty() && chunksLeft < 0 ? tooManyChunks() : juce::Result::ok();
}

juce::Result EmbeddedRecipe::read (const juce::File& file, std::optional<Recipe>& recipe)
{
    // Reset first, so a failure or a file without a recipe leaves recipe empty.
    recipe.reset();
    juce::MemoryBlock text;
    if (const auto found = findText (file, text); found.failed())
        return found;
    // Text not marked as a recipe, such as an ordinary comment, means no recipe rather than an
    // error.
    if (text.isEmpty() || !RecipeText::isMarked (text.getData(), text.getSize()))
        return juce::Result::ok();

    Recipe read;
    // Parsed into a local, so a parse failure leaves recipe empty.
    if (const auto result = RecipeText::read (text.getData(), text.getSize(), read); result.failed())
        return result;
    recipe = read;
    return juce::Result::ok();
}

} // namespace tarnwell

/*
 * Rewrites a finished WAV file's header in place as RF64 when the file is too long for 32-bit RIFF
 * sizes. Every check reads through one input stream, which closes at the end of its block before
 * any output stream opens, so a refused file is left untouched. Each refusal goes through cannot,
 * which gives it the same leading message.
 */
#include "audiofiles/Rf64Header.h"

#include <cstring>
#include <optional>

namespace tarnwell
{

namespace
{
    // The ds64 body holds three 64-bit values (24 bytes) and a 32-bit table length of zero, 28
    // bytes in all.
    constexpr int ds64Size = 28; // RIFF size, data size, sample count, an empty table
    constexpr juce::int64 chunksStart = 12;
    constexpr juce::uint32 unknownSize = 0xffffffffU;

    bool isChunk (juce::InputStream& in, const char* name)
    {
        char id[4] = {};
        return in.read (id, 4) == 4 && std::memcmp (id, name, 4) == 0;
    }

    struct Chunk
    {
        juce::int64 position = 0; // of its header
        juce::int64 size = 0;
    };

    /** The first chunk called name from chunksStart on, walked by the chunks' own sizes. */
    std::optional<Chunk> findChunk (juce::InputStream& in, const char* name)
    {
        for (juce::int64 position = chunksStart; position + 8 <= in.getTotalLength();)
        {
            in.setPosition (position);
            const bool found = isChunk (in, name);
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            if (found)
                return Chunk{position, size};
            // A chunk of odd size is followed by one pad byte, so a 17-byte chunk at 36 puts the
            // next one at 36 + 8 + 17 + 1 = 62.
            position += 8 + size + (size & 1);
        }
        return std::nullopt;
    }

    juce::Result cannot (const juce::String& why)
    {
        return juce::Result::fail ("The WAV file is larger than 4 GB and cannot be made RF64: " + why);
    }

    void writeId (juce::OutputStream& out, const char* name)
    {
        out.write (name, 4);
    }
} // namespace

juce::Result Rf64Header::promoteIfLarger (const juce::File& wav, juce::int64 limit)
{
    const auto riffSize = wav.getSize() - 8;
    if (riffSize <= limit)
        return juce::Result::ok();

    juce::int64 junkSize = 0;
    juce::int64 dataPosition = 0;
    juce::int64 dataSize = 0;
    int blockAlign = 0;
    {
        juce::FileInputStream in (wav);
        if (in.failedToOpen())
            return cannot (in.getStatus().getErrorMessage());
        if (isChunk (in, "RF64"))
            return juce::Result::ok();
        in.setPosition (0);
        if (!isChunk (in, "RIFF"))
            return cannot ("it is not a RIFF file");

        // The room for ds64 is the JUNK chunk right after "WAVE".
        in.setPosition (chunksStart);
        if (!isChunk (in, "JUNK"))
            return cannot ("it has no room for the ds64 chunk");
        junkSize = (juce::int64) (juce::uint32) in.readInt();
        // The JUNK body must either match the ds64 body exactly or leave at least 8 bytes for a
        // new JUNK header. A size of 28 or 52 passes, and 52 leaves a JUNK chunk of 16; a size of
        // 30 is refused.
        if (junkSize != ds64Size && junkSize < ds64Size + 8)
            return cannot ("it has no room for the ds64 chunk");

        const auto format = findChunk (in, "fmt ");
        const auto data = findChunk (in, "data");
        if (!format.has_value() || !data.has_value())
            return cannot ("it has no fmt or data chunk");
        // Offset 12 into the fmt body is the block align, which comes after the format tag,
        // channel count, sample rate and byte rate.
        in.setPosition (format->position + 8 + 12);
        blockAlign = (int) (juce::uint16) in.readShort();
        dataPosition = data->position;
        dataSize = data->size;
        if (blockAlign <= 0 || dataPosition + 8 + dataSize > wav.getSize())
            return cannot ("its fmt or data chunk is damaged");
    }

    juce::FileOutputStream out (wav);
    if (out.failedToOpen())
        return cannot (out.getStatus().getErrorMessage());

    // The stream opens at the end of the existing file, so the header is reached by seeking back
    // to the start.
    out.setPosition (0);
    writeId (out, "RF64");
    out.writeInt ((int) unknownSize);
    writeId (out, "WAVE");
    writeId (out, "ds64");
    out.writeInt (ds64Size);
    out.writeInt64 (riffSize);
    out.writeInt64 (dataSize);
    // This is the number of sample frames: 4,294,000,000 data bytes at a block align of 6 give
    // 715,666,666.
    out.writeInt64 (dataSize / blockAlign);
    out.writeInt (0);
    if (junkSize > ds64Size)
    {
        // What is left of the reserved room stays a JUNK chunk.
        writeId (out, "JUNK");
        out.writeInt ((int) (junkSize - ds64Size - 8));
    }
    // This is the data chunk's 32-bit size field, 4 bytes past its ID; it now sends readers to the
    // ds64 value.
    out.setPosition (dataPosition + 4);
    out.writeInt ((int) unknownSize);
    out.flush();
    return out.getStatus();
}

} // namespace tarnwell

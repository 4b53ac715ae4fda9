/*
 * Decodes an Ogg Opus stream for JUCE by handing libopusfile three callbacks that read, seek and
 * tell through the reader's own InputStream. The constructor runs open(), which accepts only a
 * seekable stream with a known total length and one channel count across all links, and sets the
 * base class's format fields from it. readSamples seeks only when the requested start differs from
 * nextSample, the position the last read left the decoder at. It then decodes up to one chunk at a
 * time into the interleaved buffer and spreads each chunk over the caller's float channels.
 */
#include "audiofiles/OpusAudioFormatReader.h"

#include "audiofiles/Deinterleave.h"

#include <opusfile.h>

#include <algorithm>
#include <cstdio>

namespace tarnwell
{

namespace
{
    /** Frames decoded per call: 120 ms, Opus's longest packet, at 48 kHz. */
    constexpr int chunkFrames = 5760;

    /** Calls in a row that may return no audio (holes in the stream) before
        the stream is taken to have stopped making progress. */
    constexpr int maxIdleReads = 16;

    // Returns the bytes read, 0 at the end of the stream, and -1 for any negative result, the form
    // libopusfile expects from a read callback.
    int readFromStream (void* stream, unsigned char* buffer, int bytes)
    {
        const auto got = static_cast<juce::InputStream*> (stream)->read (buffer, bytes);
        return got < 0 ? -1 : got;
    }

    // Turns libopusfile's (offset, whence) into an absolute position and returns 0 on success or
    // -1 on failure. SEEK_END needs a known total length, and a target before the start is
    // refused; for example, SEEK_CUR with offset -10 at position 4 fails.
    int seekInStream (void* stream, opus_int64 offset, int whence)
    {
        auto& input = *static_cast<juce::InputStream*> (stream);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += input.getPosition();
        else if (whence == SEEK_END)
        {
            const auto total = input.getTotalLength();
            if (total < 0)
                return -1;
            target += total;
        }
        else if (whence != SEEK_SET)
            return -1;

        return target >= 0 && input.setPosition (target) ? 0 : -1;
    }

    opus_int64 tellStream (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    // A chained file with a mono link followed by a stereo link returns false here, so open()
    // refuses it.
    bool linksShareChannelCount (const OggOpusFile* file, int channels)
    {
        const auto links = op_link_count (file);
        for (int link = 0; link < links; ++link)
            if (op_channel_count (file, link) != channels)
                return false;
        return true;
    }
} // namespace

void OpusAudioFormatReader::FileDeleter::operator() (OggOpusFile* f) const
{
    op_free (f);
}

OpusAudioFormatReader::OpusAudioFormatReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "Opus file")
{
    opened = open();
}

OpusAudioFormatReader::~OpusAudioFormatReader()
{
    // libopusfile reads through input, which the base class deletes after this.
    file.reset();
}

// Seeking is required because readSamples jumps to any start sample with op_pcm_seek, and
// op_pcm_total with link -1 gives the whole stream's length across every link.
bool OpusAudioFormatReader::open()
{
    if (input == nullptr)
        return false;

    // One callback table is shared by every reader. Its close entry is null, so op_free never
    // closes input; the base class deletes input after the destructor has freed the decoder.
    static const OpusFileCallbacks callbacks{readFromStream, seekInStream, tellStream, nullptr};
    int error = 0;
    file.reset (op_open_callbacks (input, &callbacks, nullptr, 0, &error));
    if (file == nullptr || !op_seekable (file.get()))
        return false;

    const auto channels = op_channel_count (file.get(), 0);
    const auto length = op_pcm_total (file.get(), -1);
    if (channels <= 0 || length < 0 || !linksShareChannelCount (file.get(), channels))
        return false;

    // The rate is the fixed 48 kHz that libopusfile decodes to, whatever input rate the stream's
    // header records.
    sampleRate = rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = (juce::int64) length;

    // The decoder's position right after opening, so the first read from sample 0 needs no seek
    // when the two agree.
    nextSample = (juce::int64) op_pcm_tell (file.get());
    // Room for one full chunk in every channel; for stereo that is 5760 × 2 = 11520 floats.
    interleaved.resize ((std::size_t) (chunkFrames * channels));
    return true;
}

// A read that continues where the last one stopped skips op_pcm_seek, so reading a file front to
// back never seeks. nextSample changes only after a seek succeeds.
bool OpusAudioFormatReader::seekTo (juce::int64 sample)
{
    if (sample == nextSample)
        return true;
    if (op_pcm_seek (file.get(), (ogg_int64_t) sample) != 0)
        return false;
    nextSample = sample;
    return true;
}

bool OpusAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                         int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                         int numSamples)
{
    // The JUCE helper zeroes the part of the request past lengthInSamples and shortens numSamples
    // to the part inside it. A request that lies wholly past the end therefore returns here
    // without decoding.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    if (!seekTo (startSampleInFile))
        return false;

    const auto channels = (int) numChannels;
    int idleReads = 0;
    while (numSamples > 0)
    {
        const auto wanted = std::min (numSamples, chunkFrames);
        // The size argument counts floats, not frames, so wanted * channels caps the result at
        // wanted frames per channel. The result is a count of frames, 0 at the end of the stream,
        // or a negative error code.
        const auto frames = op_read_float (file.get(), interleaved.data(), wanted * channels, nullptr);
        if (frames == 0)
            break;
        // OP_HOLE is the only error tolerated, and at most 16 in a row. The 17th consecutive hole
        // fails the read, so a stream of nothing but holes cannot loop forever.
        if (frames < 0)
        {
            // A hole (a lost or damaged page) is skipped; anything else ends the read.
            if (frames != OP_HOLE || ++idleReads > maxIdleReads)
                return false;
            continue;
        }

        // Any decoded audio resets the hole count, so the limit applies only to runs of holes with
        // nothing between them.
        idleReads = 0;
        // The destination pointers hold float data, because usesFloatingPointData is set, and
        // sample ch of frame f sits at f * channels + ch in the chunk.
        deinterleave (destChannels, numDestChannels, startOffsetInDestBuffer, frames, channels,
                      [&] (int frame, int ch) { return interleaved[(std::size_t) (frame * channels + ch)]; });
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
        // nextSample keeps pace with the decoder, so the next call's seekTo can see that no seek
        // is needed.
        nextSample += frames;
    }

    // A stream that ends before the length its last page states is read as silence.
    if (numSamples > 0)
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer,
                             numSamples, 0.0f);
    return true;
}

} // namespace tarnwell

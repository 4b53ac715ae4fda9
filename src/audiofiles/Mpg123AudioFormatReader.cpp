/*
 * Decodes MP3 through libmpg123, reading the JUCE stream through the two callbacks. open() creates
 * the handle, allows float output at every rate, opens the stream, fixes the format to the first
 * frame's and scans the whole stream so that lengthInSamples is exact. readSamples() seeks only
 * when the start differs from nextSample, then reads chunks of up to chunkFrames into interleaved,
 * which copyOut splits into the destination channels. nextSample follows the decoder's position,
 * so reads that follow on from the last need no seek.
 */
#include "audiofiles/Mpg123AudioFormatReader.h"

#include "audiofiles/Deinterleave.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace tarnwell
{

namespace
{
    /** Frames decoded per call into the interleaving buffer. */
    constexpr int chunkFrames = 4096;

    /** Calls in a row that may return no audio (format notices) before the
        stream is taken to have stopped making progress. */
    constexpr int maxIdleReads = 16;

    mpg123_ssize_t readFromStream (void* stream, void* buffer, std::size_t bytes)
    {
        // JUCE reads take an int count, so the request is capped at INT_MAX; a short read is
        // passed on as it is and a failure as -1.
        const auto wanted = (int) std::min<std::size_t> (bytes, INT_MAX);
        const auto got = static_cast<juce::InputStream*> (stream)->read (buffer, wanted);
        return got < 0 ? -1 : (mpg123_ssize_t) got;
    }

    off_t seekInStream (void* stream, off_t offset, int whence)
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

        if (target < 0 || !input.setPosition (target))
            return -1;
        // Returns the position reached, as libmpg123 expects of a seek callback.
        return (off_t) input.getPosition();
    }

    /** Output of every rate libmpg123 decodes, as 32-bit float, mono or stereo. */
    void allowAnyRateAsFloat (mpg123_handle* handle)
    {
        // Starts from an empty format list, so no integer encoding stays accepted.
        mpg123_format_none (handle);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates (&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
} // namespace

void Mpg123AudioFormatReader::HandleDeleter::operator() (mpg123_handle_struct* h) const
{
    mpg123_delete (h);
}

Mpg123AudioFormatReader::Mpg123AudioFormatReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "MP3 file")
{
    opened = open();
}

Mpg123AudioFormatReader::~Mpg123AudioFormatReader()
{
    // The decoder reads through input, which the base class deletes after this.
    handle.reset();
}

bool Mpg123AudioFormatReader::open()
{
    int error = MPG123_OK;
    handle.reset (mpg123_new (nullptr, &error));
    if (handle == nullptr)
        return false;

    // MPG123_QUIET is added to the handle's existing flags and keeps libmpg123 off the standard
    // error.
    auto* h = handle.get();
    // Gapless decoding trims the encoder's delay and padding; pictures and the
    // rest of an ID3v2 tag are skipped unread.
    if (mpg123_param (h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0.0) !=
        MPG123_OK)
        return false;

    allowAnyRateAsFloat (h);
    // input is the handle the callbacks receive; the destructor resets handle first, so the stream
    // outlives every callback.
    if (mpg123_replace_reader_handle (h, readFromStream, seekInStream, nullptr) != MPG123_OK ||
        mpg123_open_handle (h, input) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // The first frame must come out as float, mono or stereo, at a positive rate, matching what
    // allowAnyRateAsFloat allowed.
    if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
        return false;

    // From here on every frame comes out in the first one's shape.
    mpg123_format_none (h);
    if (mpg123_format (h, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
        return false;

    // mpg123_scan reads the whole stream to count its frames, so that mpg123_length is exact; a
    // failed scan fails the open.
    if (mpg123_scan (h) != MPG123_OK)
        return false;

    const auto length = mpg123_length (h);
    if (length < 0)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = (juce::int64) length;

    // This is the decoder's position after the scan, which seekTo compares against to avoid a
    // needless seek.
    nextSample = (juce::int64) mpg123_tell (h);
    // interleaved holds one chunk: 4096 frames times channels, or 8192 floats for stereo.
    interleaved.resize ((std::size_t) (chunkFrames * channels));
    return true;
}

bool Mpg123AudioFormatReader::seekTo (juce::int64 sample)
{
    if (sample == nextSample)
        return true;

    // mpg123_seek returns the sample offset reached; landing anywhere but sample is a failure,
    // though nextSample still records where the decoder stands.
    const auto reached = mpg123_seek (handle.get(), (off_t) sample, SEEK_SET);
    if (reached < 0)
        return false;
    nextSample = (juce::int64) reached;
    return nextSample == sample;
}

void Mpg123AudioFormatReader::copyOut (int* const* destChannels, int numDestChannels, int destOffset,
                                       int frames) const
{
    const auto channels = (int) numChannels;
    deinterleave (destChannels, numDestChannels, destOffset, frames, channels,
                  [&] (int frame, int ch) { return interleaved[(std::size_t) (frame * channels + ch)]; });
}

bool Mpg123AudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                           int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                           int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    if (!seekTo (startSampleInFile))
        return false;

    // A frame is 4 bytes per channel, so 8 for stereo, and a full chunk asks for 32768 bytes.
    const auto bytesPerFrame = sizeof (float) * numChannels;
    int idleReads = 0;

    while (numSamples > 0)
    {
        const auto wanted = std::min (numSamples, chunkFrames);
        std::size_t done = 0;
        const auto status =
            mpg123_read (handle.get(), interleaved.data(), (std::size_t) wanted * bytesPerFrame, &done);

        // Bytes become frames by whole division, and decoded samples are copied before the status
        // is checked, so the audio from the last read is kept.
        const auto frames = (int) (done / bytesPerFrame);
        copyOut (destChannels, numDestChannels, startOffsetInDestBuffer, frames);
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
        nextSample += frames;

        // MPG123_DONE ends the stream, and anything still wanted is filled with silence below;
        // MPG123_NEW_FORMAT is accepted because open() fixed the format.
        if (status == MPG123_DONE)
            break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            return false;

        // Counts reads in a row that yield no frames; at the 17th the loop stops, and the rest is
        // padded with silence.
        idleReads = frames > 0 ? 0 : idleReads + 1;
        if (idleReads > maxIdleReads)
            break;
    }

    // A stream that ends before the length it was scanned to is read as silence.
    if (numSamples > 0)
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer,
                             numSamples, 0.0f);

    return true;
}

} // namespace tarnwell

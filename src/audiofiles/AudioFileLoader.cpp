/*
 * Decides whether a file can be loaded, and opens it. checkInput runs the cheap file checks of
 * checkFile first, and only then the header-based checkLength, which needs a reader. Readers come
 * from createReader, which tries the registered types in AudioFileTypes' order over a buffered
 * stream. openReader then filters them through isUsable. framesToRead caps an uncompressed file's
 * header length by the bytes it really holds, and shortfall words that gap. readInPieces fills a
 * caller's buffer in 65536-frame pieces, so a job can stop or report progress between two pieces.
 */
#include "audiofiles/AudioFileLoader.h"

#include "audiofiles/AudioFileTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwell
{

namespace
{
    /** A reader's stream reads ahead this far. */
    constexpr int readBufferBytes = 1 << 16;

    /** The most channels a file may have; more is a damaged header, not a recording. */
    constexpr unsigned int maxChannels = 256;

    // Only readers reporting these two JUCE format names count as uncompressed. Every other reader
    // skips the byte-based checks in isUsable and framesToRead.
    bool isUncompressed (const juce::AudioFormatReader& reader)
    {
        const auto format = reader.getFormatName();
        return format == "WAV file" || format == "AIFF file";
    }

} // namespace

bool AudioFileLoader::isUsable (const juce::AudioFormatReader& reader)
{
    // Each figure must hold for the reader to be usable. A 2-channel 16-bit WAV at 44100 Hz
    // passes. Zero channels, a NaN or negative rate, or (WAV and AIFF only) fewer than 8 bits per
    // sample are refused; with fewer than 8 bits, a mono frame's byte count comes out as zero.
    return reader.numChannels > 0 && reader.numChannels <= maxChannels && reader.lengthInSamples >= 0 &&
           reader.lengthInSamples <= maxFrames && std::isfinite (reader.sampleRate) &&
           reader.sampleRate > 0.0 && (!isUncompressed (reader) || reader.bitsPerSample >= 8);
}

juce::Result AudioFileLoader::checkInput (const juce::File& file)
{
    // The file checks need no reader, so they run first: a folder or a missing path fails with its
    // own message before any format is asked to parse it.
    if (const auto usable = checkFile (file); usable.failed())
        return usable;
    return checkLength (file);
}

juce::Result AudioFileLoader::checkFile (const juce::File& file)
{
    // Asked before existsAsFile, which is false for a folder, so a folder gets this message rather
    // than "does not exist".
    if (file.isDirectory())
        return juce::Result::fail ("is a folder, not an audio file");
    if (!file.existsAsFile())
        return juce::Result::fail ("does not exist");

    // The stream only tests that the file opens and is closed at the end of this statement; an
    // unreadable file reports the system's reason before its size or type is judged.
    if (const juce::FileInputStream stream (file); stream.failedToOpen())
        return juce::Result::fail ("cannot be read: " + stream.getStatus().getErrorMessage());
    if (file.getSize() == 0)
        return juce::Result::fail ("is empty");
    // The extension is checked last, so a file of the wrong type that is also empty or unreadable
    // reports those faults instead.
    if (!AudioFileTypes::isAccepted (file))
        return juce::Result::fail ("is not a " + AudioFileTypes::description() + " file (" +
                                   AudioFileTypes::extensionList() + ")");
    return juce::Result::ok();
}

juce::Result AudioFileLoader::checkLength (const juce::File& file)
{
    const auto reader = createReader (file);
    // No reader means no type understood the file; the load reports that itself, so this returns
    // ok rather than a second message.
    return reader != nullptr ? checkLength (*reader, file) : juce::Result::ok(); // the load says why not
}

juce::Result AudioFileLoader::checkLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    // A rate of zero or less would be divided into the hours shown in the message, so the check is
    // skipped and the rate is left for the load to refuse.
    if (reader.sampleRate <= 0.0)
        return juce::Result::ok(); // the load says what is wrong with it

    // Uses framesToRead rather than the header's length, so a truncated file whose header claims
    // too much is not refused for frames it does not hold.
    const auto frames = framesToRead (reader, file);
    if (frames <= maxFrames)
        return juce::Result::ok();

    return juce::Result::fail (
        "is too long: " + juce::String (frames) + " frames (" +
        TrackLength::hours (frames, reader.sampleRate) + " hours at " + juce::String (reader.sampleRate, 0) +
        " Hz); the longest source Tarnwell reads is " + juce::String (maxFrames) + " frames (" +
        TrackLength::hours (maxFrames, reader.sampleRate) + " hours at this rate)");
}

std::unique_ptr<juce::AudioFormatReader> AudioFileLoader::createReader (const juce::File& file)
{
    // A fresh manager on each call; the registration order in AudioFileTypes decides which type
    // gets the first try at a file.
    juce::AudioFormatManager formats;
    AudioFileTypes::registerFormats (formats);
    // As JUCE's manager does for a file (the types its extension names), but
    // through a buffer: JUCE's readers walk a file's chunks with a read, a
    // seek and a size query each, which for millions of tiny chunks takes
    // seconds straight from the file.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->canHandleFile (file))
            if (auto stream = file.createInputStream())
                if (auto* reader = format->createReaderFor (
                        new juce::BufferedInputStream (stream.release(), readBufferBytes, true), true))
                    return std::unique_ptr<juce::AudioFormatReader> (reader);
    // Reached when no type claims the extension, or every type that does fails to parse the
    // stream. With its second argument true, createReaderFor deletes the buffered stream, and
    // through it the file stream, when it fails.
    return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> AudioFileLoader::openReader (const juce::File& file)
{
    auto reader = createReader (file);
    // createReader takes any figures; isUsable keeps a job from seeing, say, zero channels or a
    // zero rate.
    if (reader == nullptr || !isUsable (*reader))
        return nullptr;
    return reader;
}

juce::int64 AudioFileLoader::framesToRead (const juce::AudioFormatReader& reader, const juce::File& file)
{
    // Computed in 64 bits. Two channels of 24 bits give 6 bytes per frame, while 4-bit mono
    // divides down to 0 and falls back to the header's length.
    const auto bytesPerFrame = (juce::int64) reader.numChannels * reader.bitsPerSample / 8;

    if (!isUncompressed (reader) || bytesPerFrame <= 0)
        return reader.lengthInSamples;

    // The whole file size, header included, over the frame size is an upper bound. A
    // 1,000,000-byte 16-bit stereo WAV (4 bytes per frame) is capped at 250,000 frames, however
    // many its header claims.
    return std::min (reader.lengthInSamples, file.getSize() / bytesPerFrame);
}

juce::String AudioFileLoader::shortfall (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto held = framesToRead (reader, file);
    // No warning when the file holds at least the header's length, which includes every compressed
    // file, since framesToRead returns that length for them.
    if (held >= reader.lengthInSamples)
        return {};

    const auto length = [&reader] (juce::int64 frames)
    {
        // Seconds with two decimals at the reader's rate: 96000 frames at 48000 Hz read "96000
        // frames (2.00 s)".
        return juce::String (frames) + " frames (" + juce::String ((double) frames / reader.sampleRate, 2) +
               " s)";
    };
    return "is shorter than its header says: the header gives " + length (reader.lengthInSamples) +
           ", the file holds " + length (held) + "; only what it holds is read";
}

bool AudioFileLoader::readInPieces (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer,
                                    int frames, const std::function<bool()>& shouldStop,
                                    const std::function<void (float)>& onFractionRead)
{
    // 65536 frames per piece, so a stop request waits for at most one piece's read.
    constexpr int framesPerPiece = 1 << 16;
    return TrackLength::forEachPiece (
        frames, framesPerPiece,
        [&] (int first, int count)
        {
            // shouldStop is asked before each read, so a stop never leaves a piece half read.
            // Buffer and file offsets are both first, so each piece lands at the same frames in
            // the buffer as in the file.
            if (shouldStop() || !reader.read (&buffer, first, count, first, true, true))
                return false;
            // The fraction is where this piece ends over frames. A piece ending at frames reports
            // exactly 1; with 131072 frames, the first 65536-frame piece reports 0.5.
            if (onFractionRead)
                onFractionRead ((float) ((double) (first + count) / (double) frames));
            return true;
        });
}

} // namespace tarnwell

/*
 * Passes every AudioFormat call through to the wrapped format, except that createReaderFor checks
 * the reader's stated length against the stream's size. That size is read before the inner format
 * takes the stream, and the check is isPlausible. A refused reader is discarded, and the stream is
 * either deleted or handed back to the caller as the flag asks.
 */
#include "audiofiles/PlausibleLengthAudioFormat.h"

#include <limits>

namespace tarnwell
{

PlausibleLengthAudioFormat::PlausibleLengthAudioFormat (std::unique_ptr<juce::AudioFormat> format)
    : juce::AudioFormat (format->getFormatName(), format->getFileExtensions())
    , inner (std::move (format))
{
}

// A 1000-byte stream admits up to 1001 × 8192 = 8,200,192 frames. The min clamps the byte count so
// that the multiplication cannot overflow int64, and an unknown length admits any frame count.
bool PlausibleLengthAudioFormat::isPlausible (juce::int64 frames, juce::int64 streamBytes)
{
    if (streamBytes < 0)
        return true;
    // One more byte's worth allows for a file that is one short frame long.
    const auto bytes = std::min (streamBytes + 1, std::numeric_limits<juce::int64>::max() / maxFramesPerByte);
    return frames <= bytes * maxFramesPerByte;
}

juce::AudioFormatReader* PlausibleLengthAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                      bool deleteStreamIfOpeningFails)
{
    // Read before the stream is given to the inner format, whose reader then owns it.
    const auto streamBytes = sourceStream != nullptr ? sourceStream->getTotalLength() : -1;
    std::unique_ptr<juce::AudioFormatReader> reader (
        inner->createReaderFor (sourceStream, deleteStreamIfOpeningFails));
    if (reader == nullptr || isPlausible (reader->lengthInSamples, streamBytes))
        return reader.release();

    // Detaching the stream keeps the reader's destructor from deleting it, which returns it to a
    // caller that did not ask for deletion. Otherwise the reader deletes it along with itself.
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* PlausibleLengthAudioFormat::createWriterFor (
    juce::OutputStream* streamToWriteTo, double sampleRateToUse, unsigned int numberOfChannels,
    int bitsPerSample, const juce::StringPairArray& metadataValues, int qualityOptionIndex)
{
    return inner->createWriterFor (streamToWriteTo, sampleRateToUse, numberOfChannels, bitsPerSample,
                                   metadataValues, qualityOptionIndex);
}

} // namespace tarnwell

#include "audiofiles/AudioFileLoader.h"

#include "audiofiles/AudioFileTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwell
{

namespace
{
    /** The most channels a file may have; more is a damaged header, not a recording. */
    constexpr unsigned int maxChannels = 256;

    bool isUncompressed (const juce::AudioFormatReader& reader)
    {
        const auto format = reader.getFormatName();
        return format == "WAV file" || format == "AIFF file";
    }

    bool isUsable (const juce::AudioFormatReader& reader)
    {
        return reader.numChannels > 0 && reader.numChannels <= maxChannels && reader.lengthInSamples >= 0 &&
               reader.lengthInSamples <= AudioFileLoader::maxFrames && std::isfinite (reader.sampleRate) &&
               reader.sampleRate > 0.0 && (!isUncompressed (reader) || reader.bitsPerSample >= 8);
    }
} // namespace

juce::Result AudioFileLoader::checkInput (const juce::File& file)
{
    if (file.isDirectory())
        return juce::Result::fail ("is a folder, not an audio file");
    if (!file.existsAsFile())
        return juce::Result::fail ("does not exist");

    if (const juce::FileInputStream stream (file); stream.failedToOpen())
        return juce::Result::fail ("cannot be read: " + stream.getStatus().getErrorMessage());
    if (file.getSize() == 0)
        return juce::Result::fail ("is empty");
    if (!AudioFileTypes::isAccepted (file))
        return juce::Result::fail ("is not a " + AudioFileTypes::description() + " file (" +
                                   AudioFileTypes::extensionList() + ")");
    if (const auto tooLong = checkLength (file); tooLong.failed())
        return tooLong;

    return juce::Result::ok();
}

juce::Result AudioFileLoader::checkLength (const juce::File& file)
{
    juce::AudioFormatManager formats;
    AudioFileTypes::registerFormats (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return juce::Result::ok(); // the load says what is wrong with it

    const auto frames = framesToRead (*reader, file);
    if (frames <= maxFrames)
        return juce::Result::ok();

    const auto hours = [] (juce::int64 count, double rate)
    { return juce::String ((double) count / rate / 3600.0, 1); };
    return juce::Result::fail ("is too long: " + juce::String (frames) + " frames (" +
                               hours (frames, reader->sampleRate) + " hours at " +
                               juce::String (reader->sampleRate, 0) +
                               " Hz); the longest source Tarnwell reads is " + juce::String (maxFrames) +
                               " frames (" + hours (maxFrames, reader->sampleRate) + " hours at this rate)");
}

std::unique_ptr<juce::AudioFormatReader> AudioFileLoader::openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    AudioFileTypes::registerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || !isUsable (*reader))
        return nullptr;
    return reader;
}

juce::int64 AudioFileLoader::framesToRead (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto bytesPerFrame = (juce::int64) reader.numChannels * reader.bitsPerSample / 8;

    if (!isUncompressed (reader) || bytesPerFrame <= 0)
        return reader.lengthInSamples;

    return std::min (reader.lengthInSamples, file.getSize() / bytesPerFrame);
}

bool AudioFileLoader::readInPieces (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer,
                                    int frames, const std::function<bool()>& shouldStop,
                                    const std::function<void (float)>& onFractionRead)
{
    constexpr int framesPerPiece = 1 << 16;
    for (int first = 0; first < frames; first += framesPerPiece)
    {
        if (shouldStop())
            return false;
        const int count = std::min (framesPerPiece, frames - first);
        if (!reader.read (&buffer, first, count, first, true, true))
            return false;
        if (onFractionRead)
            onFractionRead ((float) ((double) (first + count) / (double) frames));
    }
    return true;
}

} // namespace tarnwell

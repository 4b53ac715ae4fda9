#include "audiofiles/AudioFileLoader.h"

#include "audiofiles/AudioFileTypes.h"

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
               reader.lengthInSamples <= std::numeric_limits<int>::max() &&
               std::isfinite (reader.sampleRate) && reader.sampleRate > 0.0 &&
               (!isUncompressed (reader) || reader.bitsPerSample >= 8);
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

    return juce::Result::ok();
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

} // namespace tarnwell

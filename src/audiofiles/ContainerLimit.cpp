/*
 * Works out the audio bytes a master will take and refuses only AIFF past the limit of JUCE's
 * writer; the message names the size and the formats that can hold it.
 */
#include "audiofiles/ContainerLimit.h"

#include "outputstage/SampleRateConverter.h"

namespace tarnwell
{

namespace
{
    juce::String gigabytes (juce::int64 bytes)
    {
        return juce::String ((double) bytes / 1.0e9, 2) + " GB";
    }
} // namespace

juce::int64 ContainerLimit::audioBytes (juce::int64 frames, int channels, int bitsPerSample)
{
    // Bits are divided by 8 first, so 24-bit stereo takes 6 bytes per frame; frames is 64-bit, so
    // a long recording's product fits.
    return frames * channels * (bitsPerSample / 8);
}

juce::int64 ContainerLimit::framesAfterConversion (juce::int64 frames, double fromRate, double toRate)
{
    return SampleRateConverter::convertedLength (frames, fromRate, toRate);
}

juce::Result ContainerLimit::check (AudioFileFormat format, juce::int64 frames, int channels,
                                    int bitsPerSample)
{
    // WAV and FLAC are always accepted, whatever the size.
    if (format != AudioFileFormat::aiff)
        return juce::Result::ok();

    const auto bytes = audioBytes (frames, channels, bitsPerSample);
    if (bytes <= aiffMaxAudioBytes)
        return juce::Result::ok();

    return juce::Result::fail (
        "An AIFF file cannot hold more than 4 GB of audio, and this master would take " + gigabytes (bytes) +
        "; choose WAV (RF64 past 4 GB) or FLAC.");
}

} // namespace tarnwell

/*
 * Registers the read-only MP4 audio format under its two extensions, with the sample rates it
 * reports as possible.
 */
#include "audiofiles/Mp4AudioFormat.h"

namespace tarnwell
{

Mp4AudioFormat::Mp4AudioFormat()
    : ReadOnlyAudioFormat ("MP4 audio file", juce::StringArray{".m4a", ".mp4"})
{
}

juce::Array<int> Mp4AudioFormat::getPossibleSampleRates()
{
    return {8000,  11025, 12000, 16000, 22050, 24000,  32000,
            44100, 48000, 64000, 88200, 96000, 176400, 192000};
}

} // namespace tarnwell

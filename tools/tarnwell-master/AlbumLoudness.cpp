/*
 * Measures the integrated loudness of each album mix by streaming it from file, and combines the
 * measurements into one album loudness. Each track then gets a target shifted from the album's by
 * the mix's own distance from the album.
 */
#include "AlbumLoudness.h"

#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/AudioFileTypes.h"
#include "chain/MasteringJob.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    constexpr int framesPerBlock = 1 << 16;

    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }
} // namespace

juce::Result AlbumLoudness::measureMix (const juce::File& file, const juce::String& inputArgument,
                                        bool selectionOnly, double selectionStart, double selectionEnd,
                                        std::unique_ptr<LoudnessMeasurement>& measurement)
{
    // Every failure message starts with INPUT and the quoted argument the user gave, then says
    // what went wrong.
    const auto problem = [&] (const juce::String& what)
    { return juce::Result::fail ("INPUT " + quoted (inputArgument) + " " + what); };

    const auto reader = AudioFileLoader::openReader (file);
    if (reader == nullptr)
        return problem ("is not a readable " + AudioFileTypes::description() + " file");

    const auto samples = (int) AudioFileLoader::framesToRead (*reader, file);
    if (samples == 0)
        return problem ("holds no audio");

    int start = 0;
    int end = samples;
    if (selectionOnly)
    {
        start = MasteringJob::rangeIndex (selectionStart, samples);
        // An end before the start is raised to the start. The empty range reads no blocks and
        // still returns ok with an empty measurement.
        end = std::max (start, MasteringJob::rangeIndex (selectionEnd, samples));
    }

    const auto channels = (int) reader->numChannels;
    measurement = std::make_unique<LoudnessMeasurement> (channels, reader->sampleRate,
                                                         LoudnessMeasurement::Extent::integratedOnly);
    if (!measurement->isValid())
        return problem ("cannot be measured at " + juce::String (reader->sampleRate) + " Hz");

    // One 65536-frame block is reused for every read, and the last read is cut to what remains of
    // the range.
    juce::AudioBuffer<float> block (channels, framesPerBlock);
    for (int position = start; position < end; position += framesPerBlock)
    {
        const int count = std::min (framesPerBlock, end - position);
        if (!reader->read (&block, 0, count, position, true, true) || !measurement->add (block, 0, count))
            return problem ("is not a readable " + AudioFileTypes::description() + " file");
    }
    return juce::Result::ok();
}

std::optional<double> AlbumLoudness::albumLufs (const std::vector<const LoudnessMeasurement*>& mixes)
{
    return LoudnessMeasurement::integratedLufsOf (mixes);
}

LoudnessTarget AlbumLoudness::trackTarget (const LoudnessTarget& albumTarget, double album, double mix)
{
    if (!std::isfinite (album) || !std::isfinite (mix))
        return LoudnessTarget::derived (albumTarget.getLufs(), trackToleranceLu);
    // Example: an album target of -14 LUFS, an album measuring -12 and a mix measuring -10 give
    // -12, keeping the mix 2 LU above the album.
    return LoudnessTarget::derived (albumTarget.getLufs() + mix - album, trackToleranceLu);
}

} // namespace tarnwell

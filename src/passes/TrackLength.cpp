/*
 * Rejects a master longer than maxFrames with a message that gives both lengths in frames and in
 * hours at the given sample rate.
 */
#include "passes/TrackLength.h"

namespace tarnwell
{

juce::Result TrackLength::checkMaster (juce::int64 frames, double sampleRate)
{
    if (frames <= maxFrames)
        return juce::Result::ok();

    return juce::Result::fail ("This master would be " + juce::String (frames) + " frames long (" +
                               hours (frames, sampleRate) + " hours at " + juce::String (sampleRate, 0) +
                               " Hz); the longest master Tarnwell writes is " + juce::String (maxFrames) +
                               " frames (" + hours (maxFrames, sampleRate) + " hours at this rate).");
}

juce::String TrackLength::hours (juce::int64 frames, double sampleRate)
{
    // For example, 158760000 frames at 44100 Hz is 3600 seconds, shown as 1.0.
    return juce::String ((double) frames / sampleRate / 3600.0, 1);
}

} // namespace tarnwell

/*
 * Loads the file given with --reference whole into memory and analyses it, failing with a message
 * that starts with the argument. load resolves the path, checks the file as an input, opens it,
 * reads every frame and analyses the audio. The resolved file stays stored, so isNamedBy can
 * compare it with an output path by file rather than by spelling.
 */
#include "ReferenceTrack.h"

#include "CommandLinePaths.h"
#include "analysis/TrackAnalyser.h"
#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/AudioFileTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwell
{

juce::Result ReferenceTrack::load (const juce::String& argument)
{
    const auto problem = [&] (const juce::String& what)
    { return juce::Result::fail ("REFERENCE \"" + argument + "\" " + what); };

    if (const auto resolved = CommandLinePaths::resolve (argument, file); resolved.failed())
        return problem ("cannot be read: " + resolved.getErrorMessage());
    if (const auto usable = AudioFileLoader::checkInput (file); usable.failed())
        return problem (usable.getErrorMessage());

    const auto reader = AudioFileLoader::openReader (file);
    if (reader == nullptr)
        return problem ("is not a readable " + AudioFileTypes::description() + " file");

    // The frame count comes from the reader and the file together and is cast to int, since the
    // buffer is sized in ints.
    const auto frames = (int) AudioFileLoader::framesToRead (*reader, file);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, frames);
    // Both channel flags are true and the buffer has one channel per channel of the reader, so
    // every channel is read.
    if (!reader->read (&audio, 0, frames, 0, true, true))
        return problem ("cannot be read to its end");

    analysis = TrackAnalyser::analyse (audio, reader->sampleRate);
    // An empty analysis means the audio could not be measured at its rate and channel count.
    if (!analysis.has_value())
        return problem ("cannot be measured at " + juce::String (reader->sampleRate, 0) + " Hz with " +
                        juce::String (reader->numChannels) + " channels");
    return juce::Result::ok();
}

bool ReferenceTrack::isNamedBy (const juce::String& outputArgument) const
{
    juce::File output;
    return CommandLinePaths::resolve (outputArgument, output).wasOk() &&
           CommandLinePaths::sameFile (file, output);
}

} // namespace tarnwell

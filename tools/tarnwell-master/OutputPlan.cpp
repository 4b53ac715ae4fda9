/*
 * Decides where each input's master is written and refuses a set before any work when masters
 * would collide, when a master would overwrite an input, or when a master would be too long to
 * write. outputsFor builds the names. check first compares the output names with each other, then
 * compares resolved outputs with resolved inputs by full path and by file identity. checkSize
 * tests one input's header against the container and track-length limits after rate conversion.
 * check relies on parallel arrays: outputs[i] is the master of inputs[i].
 */
#include "OutputPlan.h"

#include "CommandLinePaths.h"
#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/ContainerLimit.h"
#include "passes/TrackLength.h"

#include <map>
#include <set>

namespace tarnwell
{

namespace
{
    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }

    /** The name without its folder and its last extension: "a/b/Song.mix.wav" gives "Song.mix". */
    juce::String baseNameOf (const juce::String& path)
    {
        // With no "/" in the path the whole string is kept, so "Song.wav" gives "Song.wav"; only
        // forward slashes separate folders here.
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        const auto dot = name.lastIndexOfChar ('.');
        // dot > 0 keeps a name that starts with its only dot whole: ".wav" stays ".wav" rather
        // than becoming an empty base name.
        return dot > 0 ? name.substring (0, dot) : name;
    }
} // namespace

juce::StringArray OutputPlan::outputsFor (const juce::StringArray& inputs, const juce::String& folder,
                                          const juce::String& extension)
{
    // The slash is added only when missing, so "out" and "out/" both give the prefix "out/".
    const auto prefix = folder.endsWithChar ('/') ? folder : folder + "/";
    juce::StringArray outputs;
    for (const auto& input : inputs)
        outputs.add (prefix + baseNameOf (input) + ".master" + extension);
    return outputs;
}

juce::Result OutputPlan::check (const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    // All masters share one folder, so the same name is the same file.
    std::map<juce::String, int> writers;
    for (int i = 0; i < outputs.size(); ++i)
    {
        // emplace keeps the first index stored for a name, so the message names the earlier input
        // and the later one that clashes with it; names are compared as given, character for
        // character.
        const auto [entry, added] = writers.emplace (outputs[i], i);
        if (!added)
            return juce::Result::fail ("INPUT " + quoted (inputs[entry->second]) + " and INPUT " +
                                       quoted (inputs[i]) + " would both be mastered to " +
                                       quoted (outputs[i]) + "; give them different names");
    }

    // Inputs are indexed both by full path and by identity, so two spellings of one file, such as
    // a relative path and an absolute one, still match. An input that does not resolve is left out
    // of both maps.
    std::map<juce::String, int> inputPaths;
    std::map<CommandLinePaths::Identity, int> inputIdentities;
    for (int i = 0; i < inputs.size(); ++i)
    {
        juce::File file;
        if (CommandLinePaths::resolve (inputs[i], file).failed())
            continue;
        inputPaths.emplace (file.getFullPathName(), i);
        if (const auto identity = CommandLinePaths::identityOf (file); identity.has_value())
            inputIdentities.emplace (*identity, i);
    }

    for (int i = 0; i < outputs.size(); ++i)
    {
        juce::File file;
        if (CommandLinePaths::resolve (outputs[i], file).failed())
            continue; // the folder does not exist yet: no input lives there

        // The path is looked up first; the identity is consulted only when no input has the same
        // full path.
        auto found = inputPaths.find (file.getFullPathName());
        int input = found != inputPaths.end() ? found->second : -1;
        if (const auto identity = CommandLinePaths::identityOf (file); input < 0 && identity.has_value())
            if (const auto same = inputIdentities.find (*identity); same != inputIdentities.end())
                input = same->second;

        // The owning input is reported as inputs[i], which holds only because outputs were built
        // in the same order as inputs.
        if (input >= 0)
            return juce::Result::fail ("OUTPUT " + quoted (outputs[i]) + " of INPUT " + quoted (inputs[i]) +
                                       " is the same file as INPUT " + quoted (inputs[input]) +
                                       "; the source is never replaced");
    }
    return juce::Result::ok();
}

juce::Result OutputPlan::checkSize (const juce::AudioFormatReader& reader, const juce::File& input,
                                    const OutputSettings& settings)
{
    // Frames are counted at the rate the master will be written, so a conversion that lengthens
    // the track is checked too; the container limit is tested before the track length, and the
    // first failure is returned.
    const auto rate = settings.rateFor (reader.sampleRate);
    const auto frames = ContainerLimit::framesAfterConversion (AudioFileLoader::framesToRead (reader, input),
                                                               reader.sampleRate, rate);
    if (const auto fits =
            ContainerLimit::check (settings.format, frames, (int) reader.numChannels, settings.bitsPerSample);
        fits.failed())
        return fits;
    return TrackLength::checkMaster (frames, rate);
}

} // namespace tarnwell

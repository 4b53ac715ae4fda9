/*
 * Looks for a recipe's source file in the master's folder. It rejects names that could reach
 * another folder or lengths outside the loader's range, then compares the candidate's frame count,
 * rate and channels cheaply. Only when all three agree does it decode the whole file and compare
 * its fingerprint with the recipe's.
 */
#include "audiofiles/RecipeSourceFinder.h"

#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/SourceFingerprint.h"
#include "passes/JobProgress.h"
#include "passes/LargeBuffers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <new>

namespace tarnwell
{

namespace
{
    bool hasTheFigures (const juce::AudioFormatReader& reader, const juce::File& file,
                        const RecipeSource& source)
    {
        // The rate must equal the recipe's exactly, as a double, and the frame count comes from
        // the loader's own count for this file.
        return AudioFileLoader::framesToRead (reader, file) == source.length &&
               reader.sampleRate == source.sampleRate && (int) reader.numChannels == source.channels;
    }

    bool hasTheSamples (juce::AudioFormatReader& reader, const RecipeSource& source)
    {
        try
        {
            // An allocation failure for a long source counts as not a match rather than an error.
            auto samples = LargeBuffers::audio (source.channels, (int) source.length);
            // The cancel test always says no, so the read runs to the end unless it fails.
            return AudioFileLoader::readInPieces (reader, samples, (int) source.length,
                                                  [] { return false; }) &&
                   SourceFingerprint::of (samples, JobProgress()) == source.sha256;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
} // namespace

std::optional<juce::File> RecipeSourceFinder::find (const RecipeSource& source, const juce::File& master)
{
    // The recipe names a file, never a folder: anything else is not looked for.
    if (source.fileName.isEmpty() || source.fileName.containsAnyOf ("/\\") || source.length <= 0 ||
        source.length > AudioFileLoader::maxFrames)
        return std::nullopt;

    const auto candidate = master.getParentDirectory().getChildFile (source.fileName);
    // A recipe whose source name is the master's own name never matches the master itself.
    if (candidate == master || !candidate.existsAsFile())
        return std::nullopt;

    const auto reader = AudioFileLoader::openReader (candidate);
    if (reader == nullptr || !hasTheFigures (*reader, candidate, source) || !hasTheSamples (*reader, source))
        return std::nullopt;
    return candidate;
}

} // namespace tarnwell

#pragma once

#include "audiofiles/Recipe.h"
#include "common/AudioFileFormat.h"
#include "common/OutputSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace juce
{
class AudioFormat;
class AudioFormatReader;
} // namespace juce

namespace tarnwell
{

/** Writes a deliverable (the output stage's result) to a WAV, AIFF or FLAC
    file: the save screen and the command-line program both go through here, so
    the same settings give the same file bit for bit. */
class AudioFileExport final
{
public:
    /** Writes every channel and sample of buffer to target at sampleRate in
        settings' format and word length: integer PCM of 16 or 24 bits, quantised
        here (rounded, dithered as settings ask) and handed to the writer as
        integers, or (WAV only) 32-bit IEEE float holding the buffer's exact
        samples. A WAV file past 4 GB is RF64; an AIFF file that would pass its
        4 GB limit is refused before anything is written (ContainerLimit).

        The audio goes to a temporary file in target's folder that replaces target
        only once it is complete, so a failed write leaves neither a partial file
        nor a damaged old one. Returns why it failed, or Result::ok(). */
    static juce::Result write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, const OutputSettings& settings);

    /** Writes a master as write does, with recipe's output settings, and
        recipe in the file (EmbeddedRecipe) before it replaces target.
        progress, when given, moves from 0 to 1 with the audio written. */
    static juce::Result write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, const Recipe& recipe,
                               std::atomic<float>* progress = nullptr);

    /** JUCE's reader and writer of format. */
    static std::unique_ptr<juce::AudioFormat> createFormat (AudioFileFormat format);

    /** JUCE's reader of format over file, as a listener's player would decode
        what write wrote; null when the file cannot be opened or read as format. */
    static std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file,
                                                                  AudioFileFormat format);

private:
    static juce::Result writeFile (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   const juce::File& target, const OutputSettings& settings,
                                   const juce::String& recipeText, std::atomic<float>* progress);
};

} // namespace tarnwell

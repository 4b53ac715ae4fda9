#pragma once

#include "audiofiles/Recipe.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** Where a master keeps its recipe's text: in each container the place for
    text that players and ffprobe show, which decoders skip, so the samples
    are those of a file without it.

    - WAV: the comment (ICMT) of the LIST/INFO chunk, through JUCE's writer.
    - AIFF: an annotation (ANNO) chunk after the sound data, which JUCE's
      writer has no way to add; its comment chunk (COMT) is shown by no tool.
    - FLAC: the Vorbis comment TARNWELL_RECIPE, through libFLAC's metadata API.

    The writers work on the export's temporary file, before it is renamed. */
class EmbeddedRecipe final
{
public:
    /** The Vorbis comment's field name in FLAC files. */
    static constexpr const char* flacField = "TARNWELL_RECIPE";

    /** The metadata that has JUCE's WAV writer put text in LIST/INFO. */
    static juce::StringPairArray wavMetadata (const juce::String& text);

    /** Appends an ANNO chunk holding text to the complete AIFF in file (written
        from position 0) and corrects the FORM chunk's size. */
    static juce::Result appendToAiff (juce::FileOutputStream& file, const juce::String& text);

    /** Adds text to the complete FLAC file's Vorbis comment block. */
    static juce::Result addToFlac (const juce::File& file, const juce::String& text);

    /** The recipe file carries: nothing when it carries none (or is no WAV,
        AIFF or FLAC file). Fails when file cannot be read or its recipe is
        damaged, saying why. */
    static juce::Result read (const juce::File& file, std::optional<Recipe>& recipe);

    /** The bytes of the text where a recipe would be; empty when there is none. */
    static juce::Result findText (const juce::File& file, juce::MemoryBlock& text);
};

} // namespace tarnwell

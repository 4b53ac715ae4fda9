#pragma once

#include "audiofiles/Recipe.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** A recipe's text: one line of JSON in UTF-8, the fields always in the same
    order, every number written with the fewest digits that read back to exactly
    the value used (std::to_chars), so equal recipes give equal bytes.

        {"tarnwellRecipe":1,
         "software":{"tarnwell":"1.4.0","libsoxr":"0.1.3",...},
         "preset":"Default",
         "positions":{"lowCut":0.5,...,"loudnessRelease":0.5},
         "selection":null or {"start":0.25,"end":0.5},
         "output":{"ceilingDbtp":-1 or null,
                   "target":{"kind":"off|streaming|apple|broadcast|custom|derived",
                             "lufs":-14,"toleranceLu":0.5},
                   "dither":"auto|on|off","rate":null or 48000,
                   "format":"wav|aiff|flac","bits":24},
         "source":{"name":"mix.wav","length":1323000,"sampleRate":44100,
                   "channels":2,"sha256":"..."}}

    Positions are single-precision values, written as the doubles they convert
    to. Reading checks every field and refuses what the program could not have
    written, with a message that names the field. */
class RecipeText final
{
public:
    /** The version of the text's form; a reader refuses later ones. */
    static constexpr int currentVersion = 1;

    /** The most bytes a recipe may have: a real one has well under 2 KB. */
    static constexpr size_t maximumBytes = 16384;

    /** The key that marks a comment as a recipe. */
    static constexpr const char* marker = "tarnwellRecipe";

    static juce::String write (const Recipe& recipe);

    /** Reads size bytes of UTF-8 into recipe. Returns why they are not a
        recipe this program can use, or Result::ok(). */
    static juce::Result read (const void* data, size_t size, Recipe& recipe);

    /** Whether text claims to be a recipe (names the marker), good or not. */
    static bool isMarked (const void* data, size_t size);
};

} // namespace tarnwell

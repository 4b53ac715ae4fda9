/*
 * Builds one fully populated Recipe for tests, filling the software versions, preset name,
 * positions, selection, and every output and source field with non-default values.
 */
#include "support/RecipeExamples.h"

namespace tarnwell::test
{

Recipe exampleRecipe()
{
    Recipe recipe;
    recipe.software = SoftwareVersions::current();
    // The escapes are UTF-8 bytes, which fromUTF8 turns into non-ASCII characters.
    recipe.presetName = juce::String::fromUTF8 ("Br\xc3\xa4ght \"loud\"\t\xf0\x9f\x8e\xb5");
    for (size_t i = 0; i < recipe.positions.size(); ++i)
        recipe.positions[i] = (float) (i + 1) / 11.0f;
    recipe.selection = RecipeSelection{0.1, 2.0 / 3.0};
    recipe.output.ceilingDbtp = -1.3;
    recipe.output.target = LoudnessTarget::derived (-13.737251908826, 0.1);
    recipe.output.dither = DitherMode::on;
    recipe.output.outputRate = 48000;
    recipe.output.format = AudioFileFormat::flac;
    recipe.output.bitsPerSample = 16;
    recipe.source.fileName = juce::String::fromUTF8 ("mix \xc3\xa9t\xc3\xa9 v2.wav");
    recipe.source.length = 2147483000;
    recipe.source.sampleRate = 44100.0;
    recipe.source.channels = 2;
    recipe.source.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    return recipe;
}

} // namespace tarnwell::test

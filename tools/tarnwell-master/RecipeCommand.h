#pragma once

#include "CommandLineOptions.h"
#include "audiofiles/Recipe.h"
#include "presets/PresetLibrary.h"

namespace tarnwell
{

/** tarnwell-master --recipe FILE: prints the recipe FILE carries, as a sheet to
    read or (--json) as the JSON text it holds, or with --add-preset NAME adds
    its positions to the presets file as a new preset. */
class RecipeCommand final
{
public:
    RecipeCommand (const CommandLineOptions& options, PresetLibrary& presets);

    /** Returns the process's exit status; a failure has printed its one line. */
    int run();

    /** The recipe as a person reads it, one setting a line. */
    static juce::String sheet (const Recipe& recipe);

private:
    int addPreset (const Recipe& recipe);

    const CommandLineOptions& options;
    PresetLibrary& presets;
};

} // namespace tarnwell

#pragma once

#include "audiofiles/Recipe.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** Finds the mix a master was made from beside the master: the file of the
    recipe's source name in the master's folder whose length, rate and channels
    match the recipe's, and, only then, whose decoded samples have its
    fingerprint, so that a file is read whole only when its figures agree. */
class RecipeSourceFinder final
{
public:
    /** The mix, or nothing when no file there is the recipe's source. */
    static std::optional<juce::File> find (const RecipeSource& source, const juce::File& master);
};

} // namespace tarnwell

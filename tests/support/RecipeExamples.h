#pragma once

#include "audiofiles/Recipe.h"

namespace tarnwell::test
{

/** A recipe whose every field differs from its default: off-centre positions
    that no short decimal holds, a selection, a derived target, a name with
    quotes, a control character and letters outside ASCII. */
Recipe exampleRecipe();

} // namespace tarnwell::test

// Feeds arbitrary bytes to the recipe reader, as a master's comment would hold
// them: it refuses them with a message or reads a recipe, which then writes
// and reads back as the same recipe.
#include "audiofiles/RecipeText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tarnwell::Recipe recipe;
    const auto read = tarnwell::RecipeText::read (data, size, recipe);
    if (read.failed())
    {
        if (read.getErrorMessage().isEmpty())
            std::abort();
        return 0;
    }

    // Control characters the input held raw are written escaped, six bytes each.
    const auto text = tarnwell::RecipeText::write (recipe);
    if (text.getNumBytesAsUTF8() > tarnwell::RecipeText::maximumBytes)
        return 0;

    tarnwell::Recipe again;
    if (tarnwell::RecipeText::read (text.toRawUTF8(), text.getNumBytesAsUTF8(), again).failed() ||
        !(again == recipe) || tarnwell::RecipeText::write (again) != text)
        std::abort();
    return 0;
}

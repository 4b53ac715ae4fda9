#pragma once

#include "audiofiles/Recipe.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** What the window can take over from a master's recipe when the master is
    opened: the ten positions, and of the output settings what the options
    screen's rows and the save screen's rates offer. The rest (a selection, an
    album track's derived target, a ceiling or target between the choices, a
    32-bit float file) it names instead. */
class RecipeOffer final
{
public:
    struct Takeover
    {
        ParameterValues positions{};
        /** current, with every setting of the recipe the screens can show. */
        OutputSettings output;
        /** One text for each part of the recipe left out. */
        juce::StringArray notTaken;
    };

    static Takeover takeoverOf (const Recipe& recipe, const OutputSettings& current);

    static juce::String title() { return "Tarnwell master"; }

    /** The question: whose master it is, what accepting sets, and what it cannot. */
    static juce::String message (const Recipe& recipe, const Takeover& takeover);
};

} // namespace tarnwell

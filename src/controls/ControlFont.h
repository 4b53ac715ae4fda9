#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnwell
{

/** The one typeface every control and screen writes with: the platform's default
    sans-serif, named explicitly so that the drawing does not depend on a look-and-feel. */
inline juce::Font controlFont (float height)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}

} // namespace tarnwell

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::test
{

/** The component and its children as they would appear on screen, on a transparent background. */
juce::Image render (juce::Component& component);

/** Greatest difference of the four channels, 0 to 255. */
int colourDistance (juce::Colour a, juce::Colour b);

/** Whether the pixel at (x, y) is within tolerance of expected (channel by channel). */
bool pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2);

/** Describes the first few pixels of image farther than tolerance from the
    colour expected(x, y); empty when every pixel matches. */
std::vector<std::string> pixelsDifferingFrom (const juce::Image& image,
                                              const std::function<juce::Colour (int, int)>& expected,
                                              int tolerance = 0);

/** The smallest rectangle inside area holding every pixel that differs from
    background by more than threshold; empty when there is none. */
std::optional<juce::Rectangle<int>> inkBounds (const juce::Image& image, juce::Rectangle<int> area,
                                               juce::Colour background, int threshold = 60);

/** The pixel in area that comes nearest to colour; how near, as colourDistance. */
int nearestDistanceTo (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour);

/** Whether the text drawn in area ends in an ellipsis: the last columns of ink
    hold only low marks (dots on the baseline), not the top of a letter. Meant
    for capitals, which have no descenders. */
bool endsInEllipsis (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background);

} // namespace tarnwell::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tarnwell::test
{

/** A left-button mouse event on component at position, for a gesture that
    began at downPosition; handed straight to the component's mouse handlers,
    so no window is needed. */
juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downPosition, int numberOfClicks = 1);

/** mouseDown then mouseUp at one point, without movement. */
void click (juce::Component& component, juce::Point<float> position, int numberOfClicks = 1);

/** A press at from and one drag event for each of the points, then the release
    at the last one. */
void drag (juce::Component& component, juce::Point<float> from, std::initializer_list<juce::Point<float>> to);

/** The component and its children as they would appear on screen, on a transparent background. */
juce::Image render (juce::Component& component);

/** Greatest difference of the four channels, 0 to 255. */
int colourDistance (juce::Colour a, juce::Colour b);

/** Whether the pixel at (x, y) is within tolerance of expected (channel by channel). */
bool pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2);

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

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

/** Presses the mouse at a point of root the way the window would: the innermost
    component there that takes clicks gets the press. Returns that component. */
juce::Component* pressAt (juce::Component& root, juce::Point<int> position);

} // namespace tarnwell::test

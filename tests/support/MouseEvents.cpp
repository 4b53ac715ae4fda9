/*
 * Builds left-button mouse events from the desktop's main mouse source, stamped with the current
 * time, and hands them straight to a component's mouse handlers to script clicks, drags and
 * presses.
 */
#include "support/MouseEvents.h"

namespace tarnwell::test
{

juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downPosition, int numberOfClicks)
{
    const auto now = juce::Time::getCurrentTime();
    // mouseWasDragged is true exactly when the position differs from where the press began.
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), position,
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component,
        now, downPosition, now, numberOfClicks, position != downPosition);
}

void click (juce::Component& component, juce::Point<float> position, int numberOfClicks)
{
    component.mouseDown (makeMouseEvent (component, position, position, numberOfClicks));
    component.mouseUp (makeMouseEvent (component, position, position, numberOfClicks));
}

void drag (juce::Component& component, juce::Point<float> from, std::initializer_list<juce::Point<float>> to)
{
    component.mouseDown (makeMouseEvent (component, from, from));

    auto last = from;
    for (const auto point : to)
    {
        // Each drag event keeps from as its press position, so the component sees one gesture.
        component.mouseDrag (makeMouseEvent (component, point, from));
        last = point;
    }

    // With an empty list the release lands back at from.
    component.mouseUp (makeMouseEvent (component, last, from));
}

juce::Component* pressAt (juce::Component& root, juce::Point<int> position)
{
    auto* target = root.getComponentAt (position);
    if (target != nullptr)
    {
        // The position is in root's coordinates and the event needs the target's own; no mouseUp
        // follows.
        const auto local = target->getLocalPoint (&root, position).toFloat();
        target->mouseDown (makeMouseEvent (*target, local, local));
    }
    return target;
}

} // namespace tarnwell::test

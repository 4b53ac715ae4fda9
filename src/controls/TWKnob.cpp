/*
 * A rotary knob that keeps a 0..1 position. setValue and setValueInRange set it from code without
 * telling the listener; a mouse drag moves it and tells the listener; paint turns it into a
 * pointer angle. The range fields only map range values to positions, and a drag never reads them.
 */
#include "controls/TWKnob.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    /** 270 degrees of travel, in radians. */
    constexpr double knobTravel = 4.7123889803850005;
} // namespace

TWKnob::TWKnob (float initialScale)
    : scale (initialScale)
{
    updateSize();
}

TWKnob::~TWKnob() = default;

void TWKnob::setValue (float newValue)
{
    value = juce::jlimit (0.0f, 1.0f, newValue);
    repaint();
}

void TWKnob::setValueInRange (float newValueInRange)
{
    valueInRange = newValueInRange > maximum ? maximum : std::max (newValueInRange, minimum);

    // An empty range has no position to map to; the knob rests at its start
    // rather than taking the NaN of 0 / 0.
    const auto span = maximum - minimum;
    // For example, a range of -12..12 and a value of 6 give (6 + 12) / 24 = 0.75.
    setValue (span != 0.0f ? (valueInRange - minimum) / span : 0.0f);
}

void TWKnob::resetToDefault()
{
    setValueInRange (defaultValue);
}

void TWKnob::setRange (float newMinimum, float newMaximum, float newInterval)
{
    minimum = newMinimum;
    maximum = newMaximum;
    interval = newInterval;
}

void TWKnob::updateSize()
{
    // At the defaults this is 2 × 25 × 1.0 = 50 pixels square, truncated to int.
    const auto side = (int) (2.0f * outerRadius * scale);
    setSize (side, side);
}

float TWKnob::pointerAngle (float position)
{
    return (float) ((position - 0.5) * knobTravel);
}

void TWKnob::mouseDown (const juce::MouseEvent&)
{
    // Each drag event recomputes from this start value instead of adding to the last one.
    dragStartValue = value;
}

void TWKnob::mouseDrag (const juce::MouseEvent& event)
{
    // Moving up gives a negative Y distance, so subtracting it raises the value. For example,
    // starting at 0.5, 50 pixels up and 50 right give 0.5 + 0.25 + 0.25 = 1.0.
    auto newValue = (double) dragStartValue - event.getDistanceFromDragStartY() / dragRange;
    newValue += event.getDistanceFromDragStartX() / dragRange;
    // This assigns the value directly, so valueInRange keeps its old value after a drag.
    value = juce::jlimit (0.0f, 1.0f, (float) newValue);
    repaint();

    if (listener != nullptr)
        listener->knobValueChanged (this);
}

void TWKnob::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (rimColour);
    g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);

    // The rim is the ring between outerRadius and faceRadius, scaled: 5 pixels at the defaults.
    const auto rimWidth = (outerRadius - faceRadius) * scale;
    g.setColour (faceColour);
    g.fillEllipse (rimWidth, rimWidth, (float) w - 2.0f * rimWidth, (float) h - 2.0f * rimWidth);

    const auto cx = (float) (w / 2);
    const auto cy = (float) (h / 2);
    const auto pointerEnd = scale * faceRadius;
    // The pointer runs from pointerStart of the face radius out to its edge: 8 to 20 pixels at the
    // defaults.
    const auto pointerBegin = pointerStart * pointerEnd;
    const auto angle = pointerAngle (value);
    const auto dx = std::sin (angle);
    // The angle turns clockwise from straight up while screen Y grows downward, hence the negated
    // cosine.
    const auto dy = -std::cos (angle);

    g.setColour (pointerColour);
    g.drawLine (cx + pointerBegin * dx, cy + pointerBegin * dy, cx + pointerEnd * dx, cy + pointerEnd * dy,
                pointerThickness);
}

} // namespace tarnwell

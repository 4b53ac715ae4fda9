/*
 * A round close button: entering and leaving toggle a hover flag and repaint, a press goes
 * straight to the listener, and paint draws a ring and a cross sized from the component's width.
 */
#include "controls/TWCloseButton.h"

namespace tarnwell
{

TWCloseButton::TWCloseButton() = default;

TWCloseButton::~TWCloseButton() = default;

float TWCloseButton::getStrokeWidth() const
{
    return (float) getWidth() * strokeFraction;
}

void TWCloseButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void TWCloseButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void TWCloseButton::mouseDown (const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->closeButtonClicked (this);
}

void TWCloseButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The centre uses integer halves, so a width of 25 gives cx 12.
    const auto cx = (float) (getWidth() / 2);
    const auto cy = (float) (getHeight() / 2);
    const auto stroke = getStrokeWidth();
    // The arms of the cross reach half way from the centre to the edge; for example, at 24 by 24
    // they run from 6 to 18.
    const auto qx = cx * 0.5f;
    const auto qy = cy * 0.5f;

    if (hovered)
    {
        g.setColour (hoverColour);
        g.fillEllipse (0.0f, 0.0f, w, h);
    }

    g.setColour (crossColour);
    // The ring is inset by half the stroke, so its outer edge lies on the bounds instead of being
    // clipped.
    g.drawEllipse (stroke / 2.0f, stroke / 2.0f, w - stroke, h - stroke, stroke);
    g.drawLine (cx - qx, cy - qy, cx + qx, cy + qy, stroke);
    g.drawLine (cx + qx, cy - qy, cx - qx, cy + qy, stroke);
}

void TWCloseButton::resized()
{
    repaint();
}

} // namespace tarnwell

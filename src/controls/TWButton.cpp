/*
 * A flat button whose mouse handlers set the hover flag and pass presses to the listener.
 * refreshColours copies one of four colour sets into the current fields, which are all that paint
 * reads, so a state change shows only after that call.
 */
#include "controls/TWButton.h"

#include "controls/ControlFont.h"

namespace tarnwell
{

TWButton::TWButton() = default;

TWButton::~TWButton() = default;

void TWButton::refreshColours()
{
    // Disabled wins over selected, and selected over hovered, so a selected button under the mouse
    // keeps its selected colours.
    if (!isEnabled())
    {
        currentBackground = disabledBackground;
        currentText = disabledText;
        currentBorder = disabledBorder;
    }
    else if (selected)
    {
        currentBackground = selectedBackground;
        currentText = selectedText;
        currentBorder = selectedBorder;
    }
    else if (hovered)
    {
        currentBackground = hoverBackground;
        currentText = hoverText;
        // Hovering changes the fill and the text but keeps the normal border.
        currentBorder = normalBorder;
    }
    else
    {
        currentBackground = normalBackground;
        currentText = normalText;
        currentBorder = normalBorder;
    }

    repaint();
}

void TWButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    refreshColours();
}

void TWButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    refreshColours();
}

void TWButton::mouseDown (const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->buttonClicked (this);
}

void TWButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // A negative thickness counts as no border.
    const auto border = juce::jmax (0.0f, borderThickness);

    // A selected button keeps its selected border even while disabled.
    if (border > 0.0f)
    {
        g.setColour (selected ? selectedBorder : currentBorder);
        // The border is the whole rectangle filled, then covered by the background inset by
        // border; for example, a 40 by 20 button at 1.5 leaves a 37 by 17 background.
        g.fillRect (bounds);
    }

    g.setColour (currentBackground);
    g.fillRect (bounds.reduced (border));

    g.setColour (currentText);
    g.setFont (controlFont (fontHeight));
    // The text is centred in the full bounds, not the inset area, and ends in an ellipsis when it
    // is too long.
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void TWButton::resized()
{
    repaint();
}

} // namespace tarnwell

/*
 * Draws its text centred, in a translucent colour and the control font, with an ellipsis when it
 * does not fit, and repaints on every resize.
 */
#include "scenes/InstructionOverlayComponent.h"

#include "controls/ControlFont.h"

namespace tarnwell
{

InstructionOverlayComponent::InstructionOverlayComponent (const juce::String& instructionText)
    : text (instructionText)
{
}

InstructionOverlayComponent::~InstructionOverlayComponent() = default;

void InstructionOverlayComponent::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.setFont (controlFont (fontHeight));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void InstructionOverlayComponent::resized()
{
    repaint();
}

} // namespace tarnwell

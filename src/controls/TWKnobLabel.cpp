/*
 * A component laid around a knob with margin on every side, drawing the knob's caption below it
 * and up to stepCount texts on a ring just outside it. attachToKnob must run after the knob has
 * its bounds, and paint draws nothing until a knob is attached. Each step takes its angle from
 * stepAngle, its box from getStepBox and its alignment from stepJustification, which
 * getStepTextArea also uses to widen long texts outward.
 */
#include "controls/TWKnobLabel.h"

#include "controls/ControlFont.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    constexpr double ringTravel = 4.71238899230957;
    constexpr int stepBoxSize = 20;
} // namespace

TWKnobLabel::TWKnobLabel() = default;

TWKnobLabel::~TWKnobLabel() = default;

void TWKnobLabel::attachToKnob (TWKnob* knobToSurround)
{
    knob = knobToSurround;

    if (knob == nullptr)
        return;

    // The label is 2 × margin larger than the knob each way and shares its centre, so the ring's
    // centre is the label's; a knob 50 wide gives a label 100 wide.
    setBounds (knob->getX() - margin, knob->getY() - margin, knob->getWidth() + 2 * margin,
               knob->getHeight() + 2 * margin);
}

float TWKnobLabel::stepAngle (int index, int count)
{
    // Zero or one step sits straight up, which also avoids dividing by zero.
    if (count < 2)
        return 0.0f;

    // Steps are spread evenly from one end of the travel to the other; for example, 5 steps give
    // fractions 0, 0.25, 0.5, 0.75 and 1, with the middle one at angle 0.
    const auto fraction = (float) index * (1.0f / (float) (count - 1));
    return (float) ((fraction - 0.5) * ringTravel);
}

juce::Rectangle<int> TWKnobLabel::getStepBox (int index) const
{
    const auto knobWidth = knob != nullptr ? knob->getWidth() : 0;
    // The ring radius is the knob's half width plus stepRadiusOffset: 25 + 12 = 37 for a 50-pixel
    // knob, truncated to int.
    const auto ringRadius = (int) ((float) (knobWidth / 2) + stepRadiusOffset);
    const auto angle = stepAngle (index, stepCount);
    const auto anchorX = (float) (getWidth() / 2) + (float) ringRadius * std::sin (angle);
    const auto anchorY = (float) (getHeight() / 2) - (float) ringRadius * std::cos (angle);
    const auto half = (float) stepBoxSize / 2.0f;

    // The fixed-size box is centred on the ring point.
    return {(int) (anchorX - half), (int) (anchorY - half), stepBoxSize, stepBoxSize};
}

juce::Font TWKnobLabel::getStepFont() const
{
    return controlFont (stepFontHeight);
}

juce::Rectangle<int> TWKnobLabel::getStepTextArea (int index) const
{
    const auto box = getStepBox (index);
    const auto textWidth = (int) std::ceil (getStepFont().getStringWidthFloat (stepLabels[index]));
    if (textWidth <= box.getWidth())
        return box;

    // The side next to the ring stays where it is; the text grows away from it.
    const auto justification = stepJustification (stepAngle (index, stepCount));
    if (justification == juce::Justification::right)
        return box.withLeft (box.getRight() - textWidth);
    if (justification == juce::Justification::left)
        return box.withWidth (textWidth);
    // A step at angle 0, straight up, widens equally both ways.
    return box.withSizeKeepingCentre (textWidth, box.getHeight());
}

juce::Justification TWKnobLabel::stepJustification (float angle)
{
    if (angle < 0.0f)
        return juce::Justification::right;

    if (angle > 0.0f)
        return juce::Justification::left;

    return juce::Justification::centred;
}

void TWKnobLabel::paint (juce::Graphics& g)
{
    if (knob == nullptr)
        return;

    paintCaption (g);
    paintSteps (g);
}

void TWKnobLabel::paintCaption (juce::Graphics& g)
{
    g.setColour (captionColour);
    g.setFont (controlFont (captionFontHeight));
    // The caption fills the bottom margin band of the label, just below the knob, aligned to its
    // lower edge.
    g.drawText (caption, juce::Rectangle<int> (0, knob->getHeight() + margin, getWidth(), margin),
                juce::Justification::centredBottom, true);
}

void TWKnobLabel::paintSteps (juce::Graphics& g)
{
    g.setColour (stepColour);
    g.setFont (getStepFont());

    // The owner may give fewer texts than stepCount; missing ones are left out
    // rather than read past the end.
    const auto drawn = juce::jmin (stepCount, stepLabels.size());

    for (int i = 0; i < drawn; ++i)
        g.drawText (stepLabels[i], getStepTextArea (i), stepJustification (stepAngle (i, stepCount)), true);
}

} // namespace tarnwell

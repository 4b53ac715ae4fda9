/*
 * Keeps one string and paints it centred in white over a grey fill; setText does not repaint, so
 * the caller must.
 */
#include "scenes/UserFeedbackArea.h"

#include "controls/ControlFont.h"

namespace tarnwell
{

UserFeedbackArea::UserFeedbackArea() = default;

UserFeedbackArea::~UserFeedbackArea() = default;

void UserFeedbackArea::setText (const juce::String& newText)
{
    text = newText;
}

void UserFeedbackArea::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundArgb));
    g.setColour (juce::Colours::white);
    g.setFont (controlFont (fontHeight));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

} // namespace tarnwell

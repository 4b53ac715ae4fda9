/*
 * Shows the file names of the loaded mix and reference as two click-through tags on a parent, and
 * builds the window title from the mix name. addTo must come first; place sets where the tags sit
 * and lays them out again, and follow is polled for name changes. Each tag is sized to its text up
 * to a cap and hidden while its name is empty.
 */
#include "scenes/LoadedNames.h"

#include "controls/ControlFont.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    constexpr float tagFontHeight = 12.0f;
    constexpr int tagPadding = 4;
    constexpr int tagHeight = 16;
    // Room the reference's tag leaves to the readout at the left of its strip.
    constexpr int referenceTagWidest = 260;
    const juce::Colour tagTextColour (0xFFBBCCDD);
    const juce::Colour tagBackground (0xB0171B1E);
} // namespace

LoadedNames::LoadedNames()
{
    setUpTag (mixTag);
    setUpTag (referenceTag);
    referenceTag.setJustificationType (juce::Justification::centredRight);
}

void LoadedNames::setUpTag (juce::Label& tag)
{
    tag.setFont (controlFont (tagFontHeight));
    tag.setColour (juce::Label::textColourId, tagTextColour);
    tag.setColour (juce::Label::backgroundColourId, tagBackground);
    tag.setBorderSize (juce::BorderSize<int> (0, tagPadding, 0, tagPadding));
    tag.setMinimumHorizontalScale (1.0f);
    // Clicks pass through to the picture and button underneath.
    tag.setInterceptsMouseClicks (false, false);
}

void LoadedNames::addTo (juce::Component& parent)
{
    // Added hidden; each show method makes its tag visible once it has a name.
    parent.addChildComponent (mixTag);
    parent.addChildComponent (referenceTag);
}

void LoadedNames::place (juce::Rectangle<int> newPicture, juce::Rectangle<int> newReferenceButton)
{
    picture = newPicture;
    referenceButton = newReferenceButton;
    showMixName (mixTag.getText());
    showReferenceName (referenceTag.getText());
}

void LoadedNames::follow (const Processor& processor)
{
    const auto state = processor.state.load();
    const bool sourceRead = (state == ProcessorState::Loaded || state == ProcessorState::Processing ||
                             state == ProcessorState::Processed) &&
                            processor.lastLoadSucceeded();
    if (sourceRead)
    {
        // The mix name changes only after a successful read, so a failed load leaves the previous
        // name. onMixNameChanged fires once per new name because mixName is compared, not the tag.
        if (const auto name = processor.getFileNames().fileName; name != mixName)
        {
            mixName = name;
            showMixName (name);
            if (onMixNameChanged)
                onMixNameChanged (name);
        }
    }

    const auto reference = processor.getReference();
    // With no reference the name is empty, which hides the tag.
    if (const auto name = reference != nullptr ? reference->names.fileName : juce::String();
        name != referenceTag.getText())
        showReferenceName (name);
}

juce::String LoadedNames::windowTitle (const juce::String& mixName, const juce::String& programName)
{
    // An empty mix name leaves the program name alone, with no dash.
    return mixName.isEmpty() ? programName : mixName + juce::String::fromUTF8 (" — ") + programName;
}

int LoadedNames::widthFor (const juce::Label& tag, int widest)
{
    // Text width rounded up plus both paddings, capped at widest: a 100.3-pixel name gives 101 + 8
    // = 109.
    const auto textWidth = (int) std::ceil (tag.getFont().getStringWidthFloat (tag.getText()));
    return juce::jmin (widest, textWidth + 2 * tagPadding);
}

void LoadedNames::showMixName (const juce::String& name)
{
    mixTag.setText (name, juce::dontSendNotification);
    mixTag.setBounds (picture.getX() + tagPadding, picture.getY() + tagPadding,
                      widthFor (mixTag, picture.getWidth() / 2), tagHeight);
    mixTag.setVisible (name.isNotEmpty());
}

void LoadedNames::showReferenceName (const juce::String& name)
{
    referenceTag.setText (name, juce::dontSendNotification);
    const auto width = widthFor (referenceTag, referenceTagWidest);
    // The tag ends tagPadding left of the button and is centred on it: a button centred at y 210
    // puts the tag's top at 202.
    referenceTag.setBounds (referenceButton.getX() - tagPadding - width,
                            referenceButton.getCentreY() - tagHeight / 2, width, tagHeight);
    referenceTag.setVisible (name.isNotEmpty());
}

} // namespace tarnwell

#pragma once

#include "controls/TWCloseButtonListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** The round "x" button that closes the options and save screens: a ring with a
    cross, over a grey disc while the mouse is on it. Message thread only. */
class TWCloseButton final : public juce::Component
{
public:
    TWCloseButton();
    ~TWCloseButton() override;

    /** The width of the ring and the cross, in pixels. */
    float getStrokeWidth() const;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Colour hoverColour{0xFF888888};
    juce::Colour crossColour{0xFFDDDDDD};
    float strokeFraction = 0.07f;
    bool hovered = false;
    TWCloseButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TWCloseButton)
};

} // namespace tarnwell

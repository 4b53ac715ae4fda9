#pragma once

#include "controls/TWButtonListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** A flat push button with a text and four colour states: disabled, selected,
    hovered and normal. The owner writes the public fields directly and calls
    refreshColours after changing selected, the enabled state or a colour.
    Message thread only. */
class TWButton final : public juce::Component
{
public:
    TWButton();
    ~TWButton() override;

    /** Picks the current colours from the state, then repaints. */
    void refreshColours();

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr float fontHeight = 11.0f;

    juce::String text;
    juce::Colour normalBackground{0xFF000000};
    juce::Colour disabledBackground{0xFF444444};
    juce::Colour hoverBackground{0xFFFFFFFF};
    juce::Colour selectedBackground{0xFFFFFFFF};
    juce::Colour normalBorder{0xFFFFFFFF};
    juce::Colour selectedBorder{0xFFFFFFFF};
    juce::Colour disabledBorder{0xFFAAAAAA};
    juce::Colour normalText{0xFFFFFFFF};
    juce::Colour hoverText{0xFF000000};
    juce::Colour selectedText{0xFF000000};
    juce::Colour disabledText{0xFFAAAAAA};
    float borderThickness = 1.5f;
    bool selected = false;
    bool hovered = false;
    juce::Colour currentBackground{0xFF000000};
    juce::Colour currentText{0xFFFFFFFF};
    juce::Colour currentBorder{0xFFFFFFFF};
    TWButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TWButton)
};

} // namespace tarnwell

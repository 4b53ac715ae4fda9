#pragma once

#include "controls/TWKnobListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** The rotary control of every mastering parameter. It keeps a normalised
    position from 0 to 1; dragging 200 pixels up or to the right covers the whole
    range. The owner sets the public fields directly. Message thread only. */
class TWKnob final : public juce::Component
{
public:
    explicit TWKnob (float scale = 1.0f);
    ~TWKnob() override;

    float getValue() const { return value; }

    /** Sets the position, clamped to 0..1, without telling the listener. */
    void setValue (float newValue);

    /** Sets the position from a value in range units, without telling the listener. */
    void setValueInRange (float newValueInRange);

    void resetToDefault();
    void setRange (float newMinimum, float newMaximum, float newInterval);

    /** Sizes the knob from outerRadius and scale again, after either changed. */
    void updateSize();

    /** The pointer's direction for a position: -135 degrees at 0, 0 (straight up)
        at 0.5, +135 degrees at 1, clockwise from 12 o'clock, in radians. */
    static float pointerAngle (float position);

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void resized() override {}

    /** Pixels of drag that cover the whole range. */
    static constexpr double dragRange = 200.0;

    float scale;
    float faceRadius = 20.0f;
    float outerRadius = 25.0f;
    float pointerStart = 0.4f;
    float pointerThickness = 2.0f;
    int parameterIndex = -1;
    juce::Colour faceColour{0xFF272B2E};
    juce::Colour rimColour{0xFF000000};
    juce::Colour pointerColour{0xFFE0E0E0};
    float maximum = 1.0f;
    float minimum = 0.0f;
    float interval = 0.01f;
    float value = 0.5f;
    float dragStartValue = 0.5f;
    float valueInRange = 1.0f;
    float defaultValue = 0.5f;
    juce::String unitText{"db"};
    juce::String knobName;
    TWKnobListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TWKnob)
};

} // namespace tarnwell

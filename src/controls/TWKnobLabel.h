#pragma once

#include "controls/TWKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** The caption under a knob and the ring of step texts around it. The owner adds
    the label to the knob's parent before the knob, so the knob lies in front.
    Message thread only. */
class TWKnobLabel final : public juce::Component
{
public:
    TWKnobLabel();
    ~TWKnobLabel() override;

    /** Surrounds knob, which must already have its final bounds in the label's parent. */
    void attachToKnob (TWKnob* knobToSurround);

    /** The angle of step i of count, spread over the knob's travel like its pointer. */
    static float stepAngle (int index, int count);

    /** Where step text i of the ring is drawn, in the label's coordinates. */
    juce::Rectangle<int> getStepBox (int index) const;

    /** Where step text i is written: its step box, widened away from the ring
        when the text is wider than the box, so that no text is cut short. */
    juce::Rectangle<int> getStepTextArea (int index) const;

    /** The typeface of the step texts. */
    juce::Font getStepFont() const;

    /** Step texts on the left of the ring end next to it, those on the right start next to it. */
    static juce::Justification stepJustification (float angle);

    void paint (juce::Graphics& g) override;
    void resized() override {}

    TWKnob* knob = nullptr;
    juce::String caption{"LABEL"};
    float captionFontHeight = 11.0f;
    juce::Colour captionColour{0xFFFFFFFF};
    float stepFontHeight = 9.0f;
    juce::Colour stepColour{0xBFFFFFFF};
    juce::StringArray stepLabels;
    int stepCount = 0;
    float stepRadiusOffset = 12.0f;
    int margin = 25;

private:
    void paintCaption (juce::Graphics& g);
    void paintSteps (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TWKnobLabel)
};

} // namespace tarnwell

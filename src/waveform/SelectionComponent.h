#pragma once

#include "waveform/WaveformHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** The translucent overlay that lightens the selected range of a waveform view
    and darkens the rest. A press on it removes the selection. Message thread. */
class SelectionComponent final : public juce::Component
{
public:
    /** host is told when the user presses on the overlay; it may be null. */
    explicit SelectionComponent (WaveformHost* host = nullptr);

    /** Shows the range between a and b, fractions 0..1 of the width, in either order. */
    void setSelection (double a, double b);

    double getRangeStart() const { return rangeStart; }
    double getRangeEnd() const { return rangeEnd; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override {}

    juce::Colour insideColour{0xFFFFFFFF};
    juce::Colour outsideColour{0xFF000000};

private:
    WaveformHost* host;
    double rangeStart = 0.0;
    double rangeEnd = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectionComponent)
};

} // namespace tarnwell

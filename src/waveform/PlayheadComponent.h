#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** The thin bar that marks the play position on a waveform view. Presses go
    through it to the view, so a click on the bar seeks like one beside it. */
class PlayheadComponent final : public juce::Component
{
public:
    PlayheadComponent();

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 barColour = 0xFF88FF88;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayheadComponent)
};

} // namespace tarnwell

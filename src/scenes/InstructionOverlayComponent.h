#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** A hint written over the empty source waveform until a file is loaded; the
    view shows through around the text. Message thread only. */
class InstructionOverlayComponent final : public juce::Component
{
public:
    explicit InstructionOverlayComponent (const juce::String& instructionText);
    ~InstructionOverlayComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr float fontHeight = 14.0f;

    juce::Colour colour{
        juce::Colour ((juce::uint8) 187, (juce::uint8) 204, (juce::uint8) 221, (juce::uint8) 136)};
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstructionOverlayComponent)
};

} // namespace tarnwell

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** The grey box of the feedback display with one line of large white text.
    Message thread only. */
class UserFeedbackArea final : public juce::Component
{
public:
    UserFeedbackArea();
    ~UserFeedbackArea() override;

    /** Stores the text; the owner repaints. */
    void setText (const juce::String& newText);

    void paint (juce::Graphics& g) override;
    void resized() override {}

    static constexpr float fontHeight = 26.0f;
    static constexpr juce::uint32 backgroundArgb = 0xFF666666;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserFeedbackArea)
};

} // namespace tarnwell

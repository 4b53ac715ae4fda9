#pragma once

#include "controls/FeedbackCorner.h"
#include "scenes/UserFeedbackArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwell
{

/** Shows a short value text in a box in one corner of the screen while the user
    turns a knob: the box stays solid for 30 ticks of 25 ms after the last text
    and then fades out over 20 more. It lies over the whole screen but never
    takes a click. Message thread only. */
class UserFeedbackComponent final : public juce::Component, public juce::Timer
{
public:
    UserFeedbackComponent();
    ~UserFeedbackComponent() override;

    /** Shows text in the box at newCorner, fully opaque at once. */
    void showText (const juce::String& text, FeedbackCorner newCorner);

    /** Where the box lies for the current corner, in this component's coordinates. */
    juce::Rectangle<int> getAreaBounds() const;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** One fade step. */
    void timerCallback() override;

    static constexpr int tickMilliseconds = 25;

    FeedbackCorner corner = FeedbackCorner::TopRight;
    double fadeStep = 0.05;
    double holdLevel = 2.5;
    double level = 0.0;
    double areaWidth = 200.0;
    double areaHeight = 50.0;
    double margin = 20.0;
    std::unique_ptr<UserFeedbackArea> area;

private:
    void applyLevel();
    void placeArea();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserFeedbackComponent)
};

} // namespace tarnwell

/*
 * Places the feedback box in one of four corners and fades it by lowering a level on a timer that
 * runs from construction to destruction. showText raises the level above 1, and since the alpha is
 * capped at 1, the box stays solid until the level falls below 1.
 */
#include "scenes/UserFeedbackComponent.h"

namespace tarnwell
{

UserFeedbackComponent::UserFeedbackComponent()
    : area (std::make_unique<UserFeedbackArea>())
{
    // The display lies over the whole screen; the controls underneath must keep working.
    setInterceptsMouseClicks (false, false);

    addAndMakeVisible (*area);
    area->setAlpha (0.0f);
    placeArea();
    startTimer (tickMilliseconds);
}

UserFeedbackComponent::~UserFeedbackComponent()
{
    stopTimer();
}

void UserFeedbackComponent::showText (const juce::String& text, FeedbackCorner newCorner)
{
    corner = newCorner;
    area->setText (text);
    level = holdLevel;
    // The corner may have changed, so the box is placed again before it is shown.
    placeArea();
    applyLevel();
    area->repaint();
}

juce::Rectangle<int> UserFeedbackComponent::getAreaBounds() const
{
    const auto onRight = corner == FeedbackCorner::TopRight || corner == FeedbackCorner::BottomRight;
    const auto onBottom = corner == FeedbackCorner::BottomLeft || corner == FeedbackCorner::BottomRight;
    const auto x = onRight ? (double) getWidth() - margin - areaWidth : margin;
    const auto y = onBottom ? (double) getHeight() - margin - areaHeight : margin;

    return {(int) x, (int) y, (int) areaWidth, (int) areaHeight};
}

void UserFeedbackComponent::resized()
{
    placeArea();
}

void UserFeedbackComponent::timerCallback()
{
    // With holdLevel 2.5 and fadeStep 0.05, about 30 ticks bring the level down to 1 and 20 more
    // bring it to 0, about 1.25 s at 25 ms per tick; the level then stays at 0 until the next
    // showText.
    level = juce::jmax (0.0, level - fadeStep);
    applyLevel();
}

void UserFeedbackComponent::applyLevel()
{
    area->setAlpha ((float) juce::jmin (1.0, level));
}

void UserFeedbackComponent::placeArea()
{
    area->setBounds (getAreaBounds());
}

} // namespace tarnwell

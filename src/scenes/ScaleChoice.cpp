/*
 * Builds a caption and one button for each entry of percents in a single row, lights the button
 * whose percent matches a given scale, and reports a pressed button's scale through onChosen. The
 * constructor sizes the component to the row and lights 100 %, so the owner only calls showScale
 * when the window's scale changes.
 */
#include "scenes/ScaleChoice.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    // As the rows of the output settings beside it.
    const juce::Colour captionColour (0xFFBBCCDD);
    constexpr int captionWidth = 90;
    constexpr int rowHeight = 22;
    constexpr int buttonWidth = 46;
    constexpr int gap = 4;
} // namespace

ScaleChoice::ScaleChoice()
{
    caption = std::make_unique<juce::Label> (juce::String(), "WINDOW SIZE");
    caption->setColour (juce::Label::textColourId, captionColour);
    caption->setBounds (0, 0, captionWidth, rowHeight);
    // A press on the caption is a press on the screen's background.
    caption->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*caption);

    int x = captionWidth + gap;
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = buttons[i];
        button = std::make_unique<TWButton>();
        button->text = juce::String (percents[i]) + " %";
        button->listener = this;
        button->setBounds (x, 0, buttonWidth, rowHeight);
        x += buttonWidth + gap;
        addAndMakeVisible (*button);
    }
    // The loop leaves one gap after the last button, so it is taken off again: 90 + 4 + 5 × (46 +
    // 4) − 4 = 340 pixels wide.
    setSize (x - gap, rowHeight);
    showScale (1.0f);
}

ScaleChoice::~ScaleChoice()
{
    for (auto& button : buttons)
        button->listener = nullptr;
}

void ScaleChoice::showScale (float scale)
{
    // Rounding to whole percents lets a float such as 1.25f match 125 despite small errors; a
    // scale between the steps, such as 1.3, lights no button at all.
    const auto percent = (int) std::lround (scale * 100.0f);
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i]->selected = percents[i] == percent;
        buttons[i]->refreshColours();
    }
}

void ScaleChoice::buttonClicked (TWButton* button)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (button == buttons[i].get() && onChosen)
            onChosen ((float) percents[i] / 100.0f);
}

} // namespace tarnwell

#pragma once

#include "controls/TWButton.h"
#include "controls/TWButtonListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tarnwell
{

/** The window's size as a row of scales, from 100 % to 200 %: a press tells the
    owner the scale chosen, and the scale the window has lights its button (none
    when the window was dragged to a size between them). Message thread only. */
class ScaleChoice final : public juce::Component, public TWButtonListener
{
public:
    static constexpr std::array<int, 5> percents{100, 125, 150, 175, 200};

    ScaleChoice();
    ~ScaleChoice() override;

    /** Lights the button of scale, if there is one. */
    void showScale (float scale);

    /** Told the scale of a pressed button (1 for 100 %). */
    std::function<void (float scale)> onChosen;

    TWButton& getButton (size_t index) { return *buttons[index]; }

    void buttonClicked (TWButton* button) override;
    void resized() override {}

private:
    std::unique_ptr<juce::Label> caption;
    std::array<std::unique_ptr<TWButton>, percents.size()> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleChoice)
};

} // namespace tarnwell

#pragma once

#include "common/OutputSettings.h"
#include "controls/TWButton.h"
#include "controls/TWButtonListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwell
{

/** The options screen's rows of choices for what every saved file gets after
    the mastering chain: the true-peak ceiling, the loudness target and the
    dither. Each row is a set of buttons of which the chosen one is lit.
    Message thread only. */
class OutputSettingsPanel final : public juce::Component, public TWButtonListener
{
public:
    /** The ceilings the row offers besides off, in dBTP. */
    static constexpr std::array<double, 8> ceilingChoices{-3.0, -2.0, -1.5, -1.0, -0.5, -0.3, -0.1, 0.0};

    static constexpr int panelWidth = 600;
    static constexpr int panelHeight = 74;

    OutputSettingsPanel();
    ~OutputSettingsPanel() override;

    /** Shows settings without telling onChange; the rate and container are kept as given. */
    void setSettings (const OutputSettings& newSettings);
    const OutputSettings& getSettings() const { return settings; }

    /** Told the new settings and a short text naming the change, whenever a
        button changes them. */
    std::function<void (const OutputSettings&, const juce::String&)> onChange;

    void buttonClicked (TWButton* button) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** The button with caption, or null. */
    TWButton* findButton (const juce::String& caption) const;

private:
    struct Choice;

    std::vector<Choice> ceilingChoicesRow();
    std::vector<Choice> targetChoicesRow();
    std::vector<Choice> ditherChoicesRow();
    void addRow (const juce::String& caption, int row, std::vector<Choice> rowChoices);
    void chooseCustomTarget (double lufs);
    void showSettings();
    void change (const std::function<void (OutputSettings&)>& edit, const juce::String& text);

    OutputSettings settings;
    double customTargetLufs = -18.0;
    std::vector<std::unique_ptr<juce::Label>> captions;
    std::vector<Choice> choices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputSettingsPanel)
};

} // namespace tarnwell

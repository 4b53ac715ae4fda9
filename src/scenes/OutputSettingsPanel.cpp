/*
 * Builds three rows of buttons (ceiling, loudness target, dither), each button a Choice holding
 * closures for its caption, its press and whether it is lit. A click reaches buttonClicked, which
 * runs the matching Choice's press. That press calls change, which edits the panel's own
 * OutputSettings copy, relights and recaptions every button in showSettings and then tells
 * onChange. setSettings replaces the copy and refreshes without telling anyone. Captions are
 * worked out again on each refresh, so the custom target button follows the remembered LUFS value.
 */
#include "scenes/OutputSettingsPanel.h"

#include <algorithm>

namespace tarnwell
{

/** One button: its caption, what pressing it does, and whether the settings
    shown choose it. */
struct OutputSettingsPanel::Choice
{
    // Called on every refresh, not only once, so a caption may change as the settings do.
    std::function<juce::String()> caption;
    std::function<void()> press;
    std::function<bool()> isChosen;
    // Null until addRow gives the choice its button.
    std::unique_ptr<TWButton> button;
};

namespace
{
    const juce::Colour captionColour (0xFFBBCCDD);
    constexpr int captionWidth = 90;
    // rowStep is rowHeight plus gap: the third row starts at 2 * 26 = 52 and ends at 74, the
    // panel's height.
    constexpr int rowHeight = 22;
    constexpr int rowStep = 26;
    constexpr int gap = 4;

    juce::String targetText (const LoudnessTarget& target)
    {
        return target.isOff() ? juce::String ("off") : juce::String (target.getLufs(), 0) + " LUFS";
    }

    int widthFor (const juce::String& caption)
    {
        // Seven pixels per character plus 12, never below 34: "OFF" gives 33, raised to 34, and
        // "-0.5" gives 40.
        return std::max (34, (int) caption.length() * 7 + 12);
    }

    std::function<juce::String()> fixed (const juce::String& caption)
    {
        return [caption] { return caption; };
    }
} // namespace

OutputSettingsPanel::OutputSettingsPanel()
{
    setSize (panelWidth, panelHeight);
    // The row number sets only the y position, row * rowStep.
    addRow ("CEILING dBTP", 0, ceilingChoicesRow());
    addRow ("LOUDNESS", 1, targetChoicesRow());
    addRow ("DITHER", 2, ditherChoicesRow());
    // Lights the buttons that match the default settings before any setSettings call.
    showSettings();
}

OutputSettingsPanel::~OutputSettingsPanel()
{
    // Every button's pointer back to the panel is cleared before the members holding the buttons
    // are destroyed.
    for (auto& choice : choices)
        choice.button->listener = nullptr;
}

std::vector<OutputSettingsPanel::Choice> OutputSettingsPanel::ceilingChoicesRow()
{
    std::vector<Choice> row;
    row.push_back ({fixed ("OFF"),
                    [this] { change ([] (OutputSettings& s) { s.ceilingDbtp.reset(); }, "Ceiling: off"); },
                    [this] { return !settings.ceilingDbtp.has_value(); }});
    // One button per listed ceiling, captioned with one decimal (-0.3 shows "-0.3", 0.0 shows
    // "0.0").
    for (const auto value : ceilingChoices)
        row.push_back ({fixed (juce::String (value, 1)),
                        [this, value]
                        {
                            change ([value] (OutputSettings& s) { s.ceilingDbtp = value; },
                                    "Ceiling: " + juce::String (value, 1) + " dBTP");
                        },
                        [this, value] { return settings.ceilingDbtp == value; }});
    return row;
}

std::vector<OutputSettingsPanel::Choice> OutputSettingsPanel::targetChoicesRow()
{
    std::vector<Choice> row;
    const std::pair<const char*, LoudnessTarget> targets[] = {{"OFF", LoudnessTarget::off()},
                                                              {"STREAMING -14", LoudnessTarget::streaming()},
                                                              {"APPLE -16", LoudnessTarget::apple()},
                                                              {"BROADCAST -23", LoudnessTarget::broadcast()}};
    for (const auto& [caption, target] : targets)
        row.push_back ({fixed (caption),
                        [this, target = target] {
                            change ([target] (OutputSettings& s) { s.target = target; },
                                    "Target: " + targetText (target));
                        },
                        [this, target = target] { return settings.target == target; }});

    // The caption reads customTargetLufs each time, so -18 shows "CUSTOM -18"; pressing it applies
    // that remembered value.
    row.push_back ({[this] { return "CUSTOM " + juce::String (customTargetLufs, 0); },
                    [this] { chooseCustomTarget (customTargetLufs); },
                    [this] { return settings.target.getKind() == LoudnessTarget::Kind::custom; }});
    // The minus and plus buttons step the remembered value by 1 LUFS through the clamp in
    // chooseCustomTarget and are never lit.
    row.push_back (
        {fixed ("-"), [this] { chooseCustomTarget (customTargetLufs - 1.0); }, [] { return false; }});
    row.push_back (
        {fixed ("+"), [this] { chooseCustomTarget (customTargetLufs + 1.0); }, [] { return false; }});
    return row;
}

std::vector<OutputSettingsPanel::Choice> OutputSettingsPanel::ditherChoicesRow()
{
    std::vector<Choice> row;
    const std::pair<const char*, DitherMode> modes[] = {
        {"AUTO", DitherMode::automatic}, {"ON", DitherMode::on}, {"OFF", DitherMode::off}};
    for (const auto& [caption, mode] : modes)
        row.push_back ({fixed (caption),
                        [this, mode = mode, text = juce::String (caption).toLowerCase()]
                        { change ([mode] (OutputSettings& s) { s.dither = mode; }, "Dither: " + text); },
                        [this, mode = mode] { return settings.dither == mode; }});
    return row;
}

void OutputSettingsPanel::chooseCustomTarget (double lufs)
{
    // The value is clamped to the custom range first; the optional from custom is then used
    // without a check.
    customTargetLufs = std::clamp (lufs, LoudnessTarget::lowestCustomLufs, LoudnessTarget::highestCustomLufs);
    const auto target = *LoudnessTarget::custom (customTargetLufs);
    change ([target] (OutputSettings& s) { s.target = target; }, "Target: " + targetText (target));
}

void OutputSettingsPanel::addRow (const juce::String& caption, int row, std::vector<Choice> rowChoices)
{
    // Rows sit rowStep apart: row 1 starts at y = 26.
    const int y = row * rowStep;
    auto label = std::make_unique<juce::Label> (juce::String(), caption);
    label->setColour (juce::Label::textColourId, captionColour);
    label->setBounds (0, y, captionWidth, rowHeight);
    // A press on a caption is a press on the screen's background.
    label->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*label);
    captions.push_back (std::move (label));

    int x = captionWidth + gap;
    for (auto& choice : rowChoices)
    {
        choice.button = std::make_unique<TWButton>();
        choice.button->text = choice.caption();
        choice.button->listener = this;
        // The custom button is sized for "CUSTOM -30" (82 px) so its changing number never needs a
        // new layout; buttons run left to right from x = 94.
        const int width = choice.button->text.startsWith ("CUSTOM") ? widthFor ("CUSTOM -30")
                                                                    : widthFor (choice.button->text);
        choice.button->setBounds (x, y, width, rowHeight);
        x += width + gap;
        addAndMakeVisible (*choice.button);
        // The closures capture the panel, not the Choice, so they still work after the move.
        choices.push_back (std::move (choice));
    }
}

void OutputSettingsPanel::setSettings (const OutputSettings& newSettings)
{
    settings = newSettings;
    // A custom target also becomes the value the minus and plus buttons step from; a named target
    // leaves the last custom value in place.
    if (settings.target.getKind() == LoudnessTarget::Kind::custom)
        customTargetLufs = settings.target.getLufs();
    showSettings();
}

void OutputSettingsPanel::showSettings()
{
    for (auto& choice : choices)
    {
        choice.button->text = choice.caption();
        choice.button->selected = choice.isChosen();
        choice.button->refreshColours();
    }
}

void OutputSettingsPanel::change (const std::function<void (OutputSettings&)>& edit, const juce::String& text)
{
    // The edit lands on the panel's copy first, so the relit buttons and onChange both see the new
    // settings.
    edit (settings);
    showSettings();
    if (onChange)
        onChange (settings, text);
}

void OutputSettingsPanel::buttonClicked (TWButton* button)
{
    // A click on a disabled button, or on a button not in choices, does nothing.
    for (auto& choice : choices)
        if (choice.button.get() == button && button->isEnabled())
            return choice.press();
}

// The event is converted to the parent's coordinates before it is passed on.
void OutputSettingsPanel::mouseDown (const juce::MouseEvent& event)
{
    // Between the buttons the panel is the screen's background.
    if (auto* parent = getParentComponent())
        parent->mouseDown (event.getEventRelativeTo (parent));
}

TWButton* OutputSettingsPanel::findButton (const juce::String& caption) const
{
    // Matches the current caption, so the custom button is found by its caption as it reads now,
    // such as "CUSTOM -18".
    for (const auto& choice : choices)
        if (choice.button->text == caption)
            return choice.button.get();
    return nullptr;
}

} // namespace tarnwell

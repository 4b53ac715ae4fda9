/*
 * Tests the output settings panel on its own and inside the options screen. Each button press must
 * report one change with its settings and a short text naming it, and must light its choice, with
 * one lit choice per row. The custom loudness target must step by one and stop at its limits. A
 * fixture records every onChange call and reads which buttons are lit.
 */
#include "scenes/OptionsScene.h"
#include "scenes/OutputSettingsPanel.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    // Records each onChange call as a pair of the new settings and the text naming the change.
    struct Panel
    {
        OutputSettingsPanel panel;
        std::vector<std::pair<OutputSettings, juce::String>> changes;

        Panel()
        {
            panel.onChange = [this] (const OutputSettings& s, const juce::String& text)
            { changes.emplace_back (s, text); };
        }

        // ASSERT_NE returns from this helper only, so the calling test carries on after a missing
        // caption, though the failure is still recorded.
        void press (const juce::String& caption)
        {
            auto* button = panel.findButton (caption);
            ASSERT_NE (button, nullptr) << caption;
            const auto centre = button->getLocalBounds().getCentre().toFloat();
            button->mouseDown (test::makeMouseEvent (*button, centre, centre));
        }

        // Looks only at the panel's direct children, so buttons nested deeper are not counted.
        juce::StringArray litButtons() const
        {
            juce::StringArray lit;
            for (auto* child : panel.getChildren())
                if (auto* button = dynamic_cast<TWButton*> (child); button != nullptr && button->selected)
                    lit.add (button->text);
            return lit;
        }
    };
} // namespace

TEST (OutputSettingsPanel, EachButtonChangesItsSettingLightsItAndNamesTheChange)
{
    const struct
    {
        const char* caption;
        const char* text;
        std::function<bool (const OutputSettings&)> holds;
    } cases[] = {
        {"OFF", "Ceiling: off", [] (const OutputSettings& s) { return !s.ceilingDbtp.has_value(); }},
        {"-3.0", "Ceiling: -3.0 dBTP", [] (const OutputSettings& s) { return s.ceilingDbtp == -3.0; }},
        {"0.0", "Ceiling: 0.0 dBTP", [] (const OutputSettings& s) { return s.ceilingDbtp == 0.0; }},
        {"STREAMING -14", "Target: -14 LUFS",
         [] (const OutputSettings& s) { return s.target == LoudnessTarget::streaming(); }},
        {"BROADCAST -23", "Target: -23 LUFS",
         [] (const OutputSettings& s) { return s.target == LoudnessTarget::broadcast(); }},
        {"CUSTOM -18", "Target: -18 LUFS",
         [] (const OutputSettings& s) { return s.target == *LoudnessTarget::custom (-18.0); }},
        {"ON", "Dither: on", [] (const OutputSettings& s) { return s.dither == DitherMode::on; }},
        {"AUTO", "Dither: auto", [] (const OutputSettings& s) { return s.dither == DitherMode::automatic; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        // A new panel for each case, so the changes list and the lit buttons come from this one
        // press alone.
        Panel fixture;
        fixture.press (c.caption);
        ASSERT_EQ (fixture.changes.size(), (size_t) 1);
        EXPECT_TRUE (c.holds (fixture.changes.back().first));
        EXPECT_EQ (fixture.changes.back().second, c.text);
        EXPECT_TRUE (fixture.litButtons().contains (c.caption));
        EXPECT_EQ (fixture.litButtons().size(), 3) << "one choice lit in each row";
    }
}

TEST (OutputSettingsPanel, TheCustomTargetStepsByOneWithinItsRange)
{
    Panel fixture;
    // Twenty presses of "-" are enough to reach the lowest custom target from the starting value;
    // presses past the limit stay there, and the lit caption then reads CUSTOM -30.
    for (int i = 0; i < 20; ++i)
        fixture.press (juce::String ("-"));
    EXPECT_EQ (fixture.changes.back().first.target,
               *LoudnessTarget::custom (LoudnessTarget::lowestCustomLufs));
    EXPECT_TRUE (fixture.litButtons().contains ("CUSTOM -30"));

    // Forty presses of "+" from the lowest target are enough to reach the highest.
    for (int i = 0; i < 40; ++i)
        fixture.press ("+");
    EXPECT_EQ (fixture.changes.back().first.target,
               *LoudnessTarget::custom (LoudnessTarget::highestCustomLufs));

    // setSettings only displays. The count of 60 is the 20 and 40 presses, one change per press
    // even when a press lands on a limit, with none added by setSettings.
    OutputSettings shown;
    shown.target = *LoudnessTarget::custom (-21.0);
    fixture.panel.setSettings (shown);
    EXPECT_TRUE (fixture.litButtons().contains ("CUSTOM -21"));
    EXPECT_EQ (fixture.changes.size(), (size_t) 60) << "showing settings tells nobody";
}

// With no engine attached, checks that the panel lies inside the 800 by 400 scene, overlaps no
// other visible child, and holds each of its own children within its bounds.
TEST (OutputSettingsPanel, SitsInTheOptionsScreenWithoutCoveringAnotherControl)
{
    OptionsScene scene;
    scene.setBounds (0, 0, 800, 400);
    const auto panelBounds = scene.getOutputPanel().getBounds();
    EXPECT_TRUE (scene.getLocalBounds().contains (panelBounds));

    for (auto* child : scene.getChildren())
    {
        // Hidden children, such as the link before a README is set, may overlap without failing.
        if (child == &scene.getOutputPanel() || !child->isVisible())
            continue;
        EXPECT_FALSE (child->getBounds().intersects (panelBounds))
            << child->getName() << " at " << child->getBounds().toString() << " under the panel at "
            << panelBounds.toString();
    }
    // Child bounds are in the panel's coordinates, so they are compared with its local bounds.
    for (auto* child : scene.getOutputPanel().getChildren())
        EXPECT_TRUE (scene.getOutputPanel().getLocalBounds().contains (child->getBounds()))
            << child->getBounds().toString();
}

} // namespace tarnwell

/*
 * Tests how TWButton chooses and draws its colours and when it notifies its listener. A table of
 * states sets the enabled, selected and hovered flags on a button whose eleven colours all differ,
 * then calls refreshColours. It compares both the current colours and pixels of a rendered
 * snapshot against the look for that state. The remaining tests cover default colours, hover
 * through mouseEnter and mouseExit, a disabled parent, a borderless button, and how often the
 * listener hears of presses. Mouse handlers are called directly, so no window is involved.
 */
#include "controls/TWButton.h"
#include "support/MouseEvents.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell
{
namespace
{
    class CountingButtonListener final : public TWButtonListener
    {
    public:
        // Records each notified button in order, so tests can check both the count and which
        // button it was.
        void buttonClicked (TWButton* button) override { pressed.push_back (button); }

        std::vector<TWButton*> pressed;
    };

    /** A button whose every colour differs, so each state can be told apart on screen. */
    struct ColouredButton
    {
        ColouredButton()
        {
            button.text = "PLAY";
            button.normalBackground = juce::Colour (0xFF102030);
            button.disabledBackground = juce::Colour (0xFF404040);
            button.hoverBackground = juce::Colour (0xFF2080F0);
            button.selectedBackground = juce::Colour (0xFF40F040);
            button.normalBorder = juce::Colour (0xFFF0F000);
            button.selectedBorder = juce::Colour (0xFFF000F0);
            button.disabledBorder = juce::Colour (0xFF00F0F0);
            button.normalText = juce::Colour (0xFFFFFFFF);
            button.hoverText = juce::Colour (0xFF000000);
            button.selectedText = juce::Colour (0xFF800000);
            button.disabledText = juce::Colour (0xFFA0A0A0);
            button.setBounds (0, 0, 80, 25);
            // refreshColours takes the current colours from the fields, so it runs after every
            // field is set.
            button.refreshColours();
        }

        TWButton button;
    };

    struct Look
    {
        juce::Colour background;
        juce::Colour text;
        juce::Colour border;
    };

    struct StateCase
    {
        const char* name;
        bool enabled;
        bool selected;
        bool hovered;
        // Computes the expected colours from the fixture's own button, so the table holds no
        // copies of colour values.
        Look (*expected) (const TWButton&);
    };

    // gtest calls this to print a parameter, so failures name the state rather than dumping the
    // struct's bytes.
    void PrintTo (const StateCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    Look disabledLook (const TWButton& b)
    {
        return {b.disabledBackground, b.disabledText, b.disabledBorder};
    }
    Look selectedLook (const TWButton& b)
    {
        return {b.selectedBackground, b.selectedText, b.selectedBorder};
    }
    Look hoveredLook (const TWButton& b)
    {
        // Hovering changes only background and text; the border stays the normal one.
        return {b.hoverBackground, b.hoverText, b.normalBorder};
    }
    Look normalLook (const TWButton& b)
    {
        return {b.normalBackground, b.normalText, b.normalBorder};
    }

    class TWButtonStates : public ::testing::TestWithParam<StateCase>
    {
    };

    TEST_P (TWButtonStates, ChoosesAndDrawsTheStatesColours)
    {
        const auto& c = GetParam();
        ColouredButton fixture;
        auto& button = fixture.button;
        button.setEnabled (c.enabled);
        button.selected = c.selected;
        button.hovered = c.hovered;
        // One refresh after all three flags, so the current colours reflect the whole state.
        button.refreshColours();

        const auto expected = c.expected (button);
        EXPECT_EQ (button.currentBackground, expected.background);
        EXPECT_EQ (button.currentText, expected.text);
        EXPECT_EQ (button.currentBorder, expected.border);

        // A selected button keeps its selected border, disabled or not.
        const auto drawnBorder = c.selected ? button.selectedBorder : expected.border;
        const auto image = test::render (button);
        // Border points: the middle of the left edge, the middle of the top edge and the
        // bottom-right corner pixel of the 80 by 25 button.
        EXPECT_TRUE (test::pixelIs (image, 0, 12, drawnBorder));
        EXPECT_TRUE (test::pixelIs (image, 40, 0, drawnBorder));
        EXPECT_TRUE (test::pixelIs (image, 79, 24, drawnBorder));
        // Two points just inside the border, near the top-left and bottom-right corners, show the
        // fill.
        EXPECT_TRUE (test::pixelIs (image, 4, 4, expected.background));
        EXPECT_TRUE (test::pixelIs (image, 75, 20, expected.background));
        // Anti-aliased text seldom hits its colour exactly, so some pixel in the central text area
        // only has to come within 40 of it.
        EXPECT_LE (test::nearestDistanceTo (image, {20, 6, 40, 13}, expected.text), 40);
    }

    INSTANTIATE_TEST_SUITE_P (
        Table, TWButtonStates,
        ::testing::Values (StateCase{"normal", true, false, false, normalLook},
                           StateCase{"hovered", true, false, true, hoveredLook},
                           StateCase{"selected", true, true, false, selectedLook},
                           StateCase{"selectedAndHovered", true, true, true, selectedLook},
                           StateCase{"disabled", false, false, false, disabledLook},
                           StateCase{"disabledAndHovered", false, false, true, disabledLook},
                           StateCase{"disabledAndSelected", false, true, true, disabledLook}),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST (TWButton, DefaultsAreWhiteOnBlackAndInvertUnderTheMouse)
    {
        TWButton button;
        button.setBounds (0, 0, 80, 25);
        // A button with no colours assigned: black fill with white text and border.
        button.refreshColours();
        EXPECT_EQ (button.currentBackground, juce::Colour (0xFF000000));
        EXPECT_EQ (button.currentText, juce::Colour (0xFFFFFFFF));
        EXPECT_EQ (button.currentBorder, juce::Colour (0xFFFFFFFF));

        button.mouseEnter (test::makeMouseEvent (button, {5.0f, 5.0f}, {5.0f, 5.0f}));
        EXPECT_TRUE (button.hovered);
        EXPECT_EQ (button.currentBackground, juce::Colour (0xFFFFFFFF));
        EXPECT_EQ (button.currentText, juce::Colour (0xFF000000));

        // The exit event lies outside the 80-pixel width; clearing hovered brings back the black
        // fill.
        button.mouseExit (test::makeMouseEvent (button, {90.0f, 5.0f}, {90.0f, 5.0f}));
        EXPECT_FALSE (button.hovered);
        EXPECT_EQ (button.currentBackground, juce::Colour (0xFF000000));
    }

    TEST (TWButton, DisabledParentMakesTheButtonDisabled)
    {
        juce::Component parent;
        ColouredButton fixture;
        parent.addAndMakeVisible (fixture.button);
        // Only the parent is disabled. juce::Component::isEnabled also looks at parents, so the
        // refresh picks the disabled colours.
        parent.setEnabled (false);
        fixture.button.refreshColours();

        EXPECT_EQ (fixture.button.currentBackground, fixture.button.disabledBackground);
    }

    TEST (TWButton, SelectedButtonKeepsItsColoursThroughHover)
    {
        ColouredButton fixture;
        auto& button = fixture.button;
        button.selected = true;
        button.refreshColours();

        const auto inside = test::makeMouseEvent (button, {5.0f, 5.0f}, {5.0f, 5.0f});
        button.mouseEnter (inside);
        EXPECT_EQ (button.currentBackground, button.selectedBackground);
        EXPECT_EQ (button.currentText, button.selectedText);
        button.mouseExit (inside);
        EXPECT_EQ (button.currentBackground, button.selectedBackground);
        EXPECT_EQ (button.currentText, button.selectedText);
    }

    TEST (TWButton, WithoutBorderIsOneFlatRectangle)
    {
        ColouredButton fixture;
        auto& button = fixture.button;
        button.text = {};
        button.borderThickness = 0.0f;
        button.refreshColours();

        const auto image = test::render (button);
        // Threshold 0 counts any difference at all as ink. With no text and no border, every pixel
        // must equal the normal background exactly.
        EXPECT_FALSE (test::inkBounds (image, image.getBounds(), button.normalBackground, 0).has_value());
    }

    TEST (TWButton, PressNotifiesOncePerPressBeforeTheRelease)
    {
        TWButton button;
        button.setBounds (0, 0, 80, 25);
        CountingButtonListener listener;
        button.listener = &listener;

        button.mouseDown (test::makeMouseEvent (button, {5.0f, 5.0f}, {5.0f, 5.0f}));
        // Notification happens on the press itself, before any release.
        EXPECT_EQ (listener.pressed, std::vector<TWButton*>{&button});

        button.mouseUp (test::makeMouseEvent (button, {5.0f, 5.0f}, {5.0f, 5.0f}));
        EXPECT_EQ (listener.pressed.size(), 1u);

        // A double click is two presses.
        test::click (button, {5.0f, 5.0f}, 1);
        // numberOfClicks 2 still yields a single notification, giving 1 + 1 + 1 = 3 in all.
        test::click (button, {5.0f, 5.0f}, 2);
        EXPECT_EQ (listener.pressed.size(), 3u);
    }

    TEST (TWButton, DisabledButtonStillNotifies)
    {
        TWButton button;
        button.setBounds (0, 0, 80, 25);
        CountingButtonListener listener;
        button.listener = &listener;
        // Disabled, the button takes its disabled colours, yet its directly called handlers still
        // tell the listener.
        button.setEnabled (false);
        button.refreshColours();

        test::click (button, {5.0f, 5.0f});

        EXPECT_EQ (listener.pressed.size(), 1u);
        EXPECT_EQ (button.currentBackground, button.disabledBackground);
    }

} // namespace
} // namespace tarnwell

/*
 * Drives UserFeedbackComponent over an 800 x 400 screen by calling its timer callback directly, so
 * each tick stands for one 25 ms interval without a real timer. The tests check the starting state
 * and where showText puts the 200 x 50 box for each corner, 20 pixels in from the edges. They
 * check the hold of 30 ticks, the fade over 20 more, and that new text restarts both. They also
 * check that the rendered image follows the opacity and that hit tests fall through to the
 * controls beneath.
 */
#include "controls/TWButton.h"
#include "scenes/UserFeedbackComponent.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    /** The display over a 800 x 400 screen, as the main scene holds it. */
    struct Screen
    {
        Screen() { feedback.setBounds (0, 0, 800, 400); }

        UserFeedbackComponent feedback;

        // Opacity is read from the area's component alpha, which is what the fade changes.
        float opacity() const { return feedback.area->getAlpha(); }

        void tick (int count)
        {
            // At the 25 ms interval, 30 ticks are 0.75 s and 20 ticks are half a second.
            for (int i = 0; i < count; ++i)
                feedback.timerCallback();
        }
    };

    TEST (UserFeedbackComponent, StartsInvisibleAtTheTopRightWithItsTimerRunning)
    {
        Screen screen;
        EXPECT_EQ (screen.feedback.corner, FeedbackCorner::TopRight);
        EXPECT_EQ (screen.opacity(), 0.0f);
        // The box starts visible but fully transparent, so it is the alpha alone that shows or
        // hides it.
        EXPECT_TRUE (screen.feedback.area->isVisible());
        EXPECT_TRUE (screen.feedback.isTimerRunning());
        EXPECT_EQ (screen.feedback.getTimerInterval(), 25);
        EXPECT_TRUE (screen.feedback.area->text.isEmpty());
    }

    TEST (UserFeedbackComponent, PlacesTheBoxInTheGivenCorner)
    {
        struct Case
        {
            FeedbackCorner corner;
            juce::Point<int> topLeft;
        };

        Screen screen;

        // Each top-left is 20 pixels in from the edges: 800 - 200 - 20 = 580 across and 400 - 50 -
        // 20 = 330 down. The cases are ordered so that each one moves the box from where the last
        // left it.
        for (const auto c :
             {Case{FeedbackCorner::BottomRight, {580, 330}}, Case{FeedbackCorner::TopLeft, {20, 20}},
              Case{FeedbackCorner::TopRight, {580, 20}}, Case{FeedbackCorner::BottomLeft, {20, 330}},
              Case{static_cast<FeedbackCorner> (7), {20, 20}}})
        {
            SCOPED_TRACE ((int) c.corner);
            screen.feedback.showText ("-1.5 db", c.corner);
            EXPECT_EQ (screen.feedback.area->getBounds(),
                       juce::Rectangle<int> (c.topLeft.x, c.topLeft.y, 200, 50));
            EXPECT_EQ (screen.feedback.area->text, "-1.5 db");
        }
    }

    TEST (UserFeedbackComponent, HoldsFor30TicksThenFadesOutOver20)
    {
        Screen screen;
        screen.feedback.showText ("30 hz", FeedbackCorner::TopRight);
        // showText sets full opacity at once, with no fade-in.
        EXPECT_EQ (screen.opacity(), 1.0f);

        for (int tick = 1; tick <= 30; ++tick)
        {
            screen.tick (1);
            ASSERT_EQ (screen.opacity(), 1.0f) << "tick " << tick;
        }

        auto previous = screen.opacity();
        // Opacity must fall strictly on each of ticks 31 to 49 yet stay above zero, and then reach
        // exactly zero on tick 50.
        for (int tick = 31; tick <= 49; ++tick)
        {
            screen.tick (1);
            ASSERT_LT (screen.opacity(), previous) << "tick " << tick;
            ASSERT_GT (screen.opacity(), 0.0f) << "tick " << tick;
            previous = screen.opacity();
        }

        screen.tick (1);
        EXPECT_EQ (screen.opacity(), 0.0f);
        // Ten more ticks after the fade must leave opacity at zero, neither reviving it nor
        // pushing it below.
        screen.tick (10);
        EXPECT_EQ (screen.opacity(), 0.0f);
        EXPECT_EQ (screen.feedback.level, 0.0);
    }

    TEST (UserFeedbackComponent, NewTextDuringTheFadeRestoresFullOpacityAndTheHold)
    {
        Screen screen;
        screen.feedback.showText ("1", FeedbackCorner::TopLeft);
        // Forty ticks are ten ticks into the fade.
        screen.tick (40);
        EXPECT_LT (screen.opacity(), 1.0f);

        screen.feedback.showText ("2", FeedbackCorner::TopLeft);
        EXPECT_EQ (screen.opacity(), 1.0f);
        // The hold restarts from the second showText, giving 30 more ticks at full opacity, and
        // the fade begins on the 31st.
        screen.tick (30);
        EXPECT_EQ (screen.opacity(), 1.0f);
        screen.tick (1);
        EXPECT_LT (screen.opacity(), 1.0f);
    }

    TEST (UserFeedbackComponent, TwoTextsHalfASecondApartStaySolidUntilThreeQuartersAfterTheSecond)
    {
        Screen screen;
        screen.feedback.showText ("1", FeedbackCorner::TopRight);
        // Twenty ticks at 25 ms is the half second between the two texts. The second text restarts
        // the 30 tick hold, and 20 ticks after that hold the box is fully gone.
        screen.tick (20);
        screen.feedback.showText ("2", FeedbackCorner::TopRight);

        for (int tick = 1; tick <= 30; ++tick)
        {
            screen.tick (1);
            ASSERT_EQ (screen.opacity(), 1.0f) << "tick " << tick;
        }

        screen.tick (20);
        EXPECT_EQ (screen.opacity(), 0.0f);
    }

    TEST (UserFeedbackComponent, TheFadeIsWhatTheScreenShows)
    {
        Screen screen;
        screen.feedback.showText ("0 db", FeedbackCorner::BottomLeft);
        const auto solid = test::render (screen.feedback);
        // After 40 ticks the fade is 10 of its 20 ticks done, so the box pixel should be grey at
        // alpha 128 within 3. After 50 ticks nothing is drawn.
        screen.tick (40);
        const auto half = test::render (screen.feedback);
        screen.tick (10);
        const auto gone = test::render (screen.feedback);

        const juce::Colour grey (UserFeedbackArea::backgroundArgb);
        // Point (22, 332) lies just inside the bottom-left box, whose top-left is (20, 330).
        EXPECT_TRUE (test::pixelIs (solid, 22, 332, grey));
        EXPECT_TRUE (test::pixelIs (half, 22, 332, grey.withAlpha ((juce::uint8) 128), 3));
        EXPECT_FALSE (
            test::inkBounds (gone, gone.getBounds(), juce::Colours::transparentBlack, 0).has_value());

        // Nothing but the box is drawn.
        const auto ink = test::inkBounds (solid, solid.getBounds(), juce::Colours::transparentBlack, 0);
        ASSERT_TRUE (ink.has_value());
        // The ink bounds equal the box exactly, so the full-screen component draws nothing outside
        // it.
        EXPECT_EQ (*ink, juce::Rectangle<int> (20, 330, 200, 50));
    }

    TEST (UserFeedbackComponent, ClicksReachTheControlsUnderneath)
    {
        juce::Component scene;
        scene.setBounds (0, 0, 800, 400);
        scene.setVisible (true);
        TWButton button;
        scene.addAndMakeVisible (button);
        button.setBounds (600, 30, 80, 25);
        UserFeedbackComponent feedback;
        scene.addAndMakeVisible (feedback);
        // The feedback component covers the whole scene and is added after the button, so it sits
        // above it.
        feedback.setBounds (scene.getLocalBounds());

        const juce::Point<int> onButton (640, 40);
        EXPECT_EQ (scene.getComponentAt (onButton), &button);

        feedback.showText ("6 db", FeedbackCorner::TopRight);
        ASSERT_TRUE (feedback.area->getBounds().contains (onButton));
        // The hit test must still find the button, even with the shown box covering that point.
        EXPECT_EQ (scene.getComponentAt (onButton), &button);
        // Away from any child the scene itself is returned, so the overlay claims no point of its
        // own.
        EXPECT_EQ (scene.getComponentAt (juce::Point<int> (400, 200)), &scene);
    }

} // namespace
} // namespace tarnwell

/*
 * Tests the close button's stroke width, its notification on press, and its drawing. A ring and a
 * cross are drawn in crossColour at every moment, and a hoverColour disc fills the space between
 * them only while the mouse is over the button.
 */
#include "controls/TWCloseButton.h"
#include "support/MouseEvents.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    class CountingCloseListener final : public TWCloseButtonListener
    {
    public:
        void closeButtonClicked (TWCloseButton* button) override
        {
            last = button;
            ++count;
        }

        // The most recently notified button and how many notifications there were.
        TWCloseButton* last = nullptr;
        int count = 0;
    };

    const juce::Colour transparent = juce::Colours::transparentBlack;

    TEST (TWCloseButton, StrokeIsSevenHundredthsOfTheWidth)
    {
        TWCloseButton button;
        button.setSize (30, 30);
        // 0.07 times the 30-pixel width gives 2.1.
        EXPECT_NEAR (button.getStrokeWidth(), 2.1f, 1.0e-5f);
    }

    TEST (TWCloseButton, PressNotifiesBeforeTheRelease)
    {
        TWCloseButton button;
        button.setSize (30, 30);
        CountingCloseListener listener;
        button.listener = &listener;

        button.mouseDown (test::makeMouseEvent (button, {15.0f, 15.0f}, {15.0f, 15.0f}));
        // Notified on the press; the release adds no second call.
        EXPECT_EQ (listener.count, 1);
        EXPECT_EQ (listener.last, &button);

        button.mouseUp (test::makeMouseEvent (button, {15.0f, 15.0f}, {15.0f, 15.0f}));
        EXPECT_EQ (listener.count, 1);
    }

    TEST (TWCloseButton, DrawsARingAndACrossWithTheDiscOnlyWhileHovered)
    {
        TWCloseButton button;
        button.setSize (30, 30);
        const auto event = test::makeMouseEvent (button, {15.0f, 15.0f}, {15.0f, 15.0f});

        const auto idle = test::render (button);
        button.mouseEnter (event);
        const auto hovered = test::render (button);
        button.mouseExit (event);
        // Taken after the mouse has left, to show the disc goes away again.
        const auto left = test::render (button);

        for (const auto* image : {&idle, &hovered, &left})
        {
            // Tolerance 40 for points on anti-aliased edges; the cross's centre, where both arms
            // overlap, must match within the default 2.
            EXPECT_TRUE (test::pixelIs (*image, 15, 0, button.crossColour, 40));  // ring, top
            EXPECT_TRUE (test::pixelIs (*image, 29, 15, button.crossColour, 40)); // ring, right
            EXPECT_TRUE (test::pixelIs (*image, 14, 14, button.crossColour));     // the cross's centre
            EXPECT_TRUE (test::pixelIs (*image, 8, 8, button.crossColour, 40));   // near one arm's end
            EXPECT_TRUE (test::pixelIs (*image, 21, 8, button.crossColour, 40));  // near the other's
            EXPECT_TRUE (test::pixelIs (*image, 0, 0, transparent));              // outside the ring
        }

        // Between the cross and the ring, straight above the centre.
        EXPECT_TRUE (test::pixelIs (idle, 14, 6, transparent));
        // At (14, 6), eight pixels above the centre, there is neither cross nor ring, only the
        // disc while hovered.
        EXPECT_TRUE (test::pixelIs (hovered, 14, 6, button.hoverColour));
        EXPECT_TRUE (test::pixelIs (left, 14, 6, transparent));
    }

} // namespace
} // namespace tarnwell

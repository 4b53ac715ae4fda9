/*
 * Tests the overlay that draws a hint string: it keeps its text and a fixed translucent colour,
 * draws nothing but that text centred in its bounds on a transparent background, and ends text too
 * long for its width with an ellipsis. Rendering and pixel checks come from the test support
 * helpers.
 */
#include "scenes/InstructionOverlayComponent.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    const juce::Colour transparent = juce::Colours::transparentBlack;
    const juce::String dropHint ("Drag and Drop source audio file here or click browse!");

    TEST (InstructionOverlayComponent, HoldsItsTextAndATranslucentBlueGrey)
    {
        InstructionOverlayComponent overlay (dropHint);
        EXPECT_EQ (overlay.text, dropHint);
        EXPECT_EQ (overlay.colour, juce::Colour (0x88BBCCDD));
    }

    TEST (InstructionOverlayComponent, WritesOnlyTheTextCentredOverTheView)
    {
        InstructionOverlayComponent overlay (dropHint);
        // Local size 780 by 100, so the expected centre is (390, 50) whatever the 10, 40 offset.
        overlay.setBounds (10, 40, 780, 100);
        const auto image = test::render (overlay);

        const auto ink = test::inkBounds (image, image.getBounds(), transparent, 0);
        ASSERT_TRUE (ink.has_value());
        EXPECT_NEAR (ink->getCentreX(), 390, 2);
        EXPECT_NEAR (ink->getCentreY(), 50, 4);
        EXPECT_LT (ink->getHeight(), 20);
        // The ink must be close to the overlay's own colour, within a tolerance of 6.
        EXPECT_LE (test::nearestDistanceTo (image, *ink, overlay.colour), 6);
    }

    TEST (InstructionOverlayComponent, TextTooLongForTheViewEndsInAnEllipsis)
    {
        InstructionOverlayComponent overlay ("DRAG AND DROP SOURCE AUDIO FILE HERE");
        // 150 px is far narrower than the capitalised line, so it must be shortened.
        overlay.setBounds (0, 0, 150, 40);
        const auto image = test::render (overlay);

        EXPECT_TRUE (test::endsInEllipsis (image, image.getBounds(), transparent));
    }

} // namespace
} // namespace tarnwell

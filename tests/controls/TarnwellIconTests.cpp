/*
 * Tests the icon component, which owns a drawable logo as a visible child. The icon is 400 by 400
 * by default, and the logo's drawing spans 10 to 390 units. Rendered at 120 pixels, the logo's
 * faces and ring must appear at the points of the 400-unit picture scaled by 0.3, with the space
 * around them transparent.
 */
#include "controls/TarnwellIcon.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    TEST (TarnwellIcon, LogoParsesAndFillsTheBox)
    {
        TarnwellIcon icon;
        EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
        // ASSERT rather than EXPECT, because the checks below dereference logo.
        ASSERT_NE (icon.logo, nullptr);
        EXPECT_EQ (icon.logo->getParentComponent(), &icon);
        EXPECT_TRUE (icon.logo->isVisible());

        // The ring reaches from 10 to 390 units.
        const auto drawn = icon.logo->getDrawableBounds();
        EXPECT_NEAR (drawn.getX(), 10.0f, 1.0f);
        EXPECT_NEAR (drawn.getRight(), 390.0f, 1.0f);
        EXPECT_NEAR (drawn.getY(), 10.0f, 1.0f);
        EXPECT_NEAR (drawn.getBottom(), 390.0f, 1.0f);
    }

    TEST (TarnwellIcon, ShowsTheCubeInsideTheRingAt120Pixels)
    {
        TarnwellIcon icon;
        // 120 / 400 gives the factor of 0.3 used for the sample points below.
        icon.setBounds (340, 110, 120, 120);
        const auto image = test::render (icon);

        // Points of the 400-unit picture, times 0.3.
        EXPECT_TRUE (test::pixelIs (image, 60, 42, juce::Colour (0xFFFFFFFF)));       // top face
        // For example, (44, 72) corresponds to (147, 240) in the 400-unit picture.
        EXPECT_TRUE (test::pixelIs (image, 44, 72, juce::Colour (0xFF999999)));       // left face
        EXPECT_TRUE (test::pixelIs (image, 76, 72, juce::Colour (0xFFCCCCCC)));       // right face
        // The ring's colour is partly transparent, and the final argument allows a tolerance of 4
        // for its antialiased edge.
        EXPECT_TRUE (test::pixelIs (image, 60, 115, juce::Colour (0xE2999999), 4));   // ring, bottom
        // x = 15 is 50 units in the picture: inside the ring's outer edge but away from the cube,
        // so nothing is drawn there.
        EXPECT_TRUE (test::pixelIs (image, 15, 60, juce::Colours::transparentBlack)); // inside the ring
        EXPECT_TRUE (test::pixelIs (image, 1, 1, juce::Colours::transparentBlack));   // outside it
    }

} // namespace
} // namespace tarnwell

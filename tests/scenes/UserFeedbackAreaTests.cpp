/*
 * Renders a 200 x 50 feedback area with the given text and checks its pixels. It looks for grey
 * corners and for ink centred near the middle that is close to white. It expects an ellipsis only
 * when the text overflows the box, and no ink at all when the text is empty.
 */
#include "scenes/UserFeedbackArea.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    // Every ink search below treats this background colour as empty space.
    const juce::Colour grey (UserFeedbackArea::backgroundArgb);

    juce::Image renderArea (const juce::String& text)
    {
        UserFeedbackArea area;
        area.setBounds (0, 0, 200, 50);
        area.setText (text);
        return test::render (area);
    }

    TEST (UserFeedbackArea, DrawsWhiteTextCentredOnGrey)
    {
        const auto image = renderArea ("30 HZ");

        EXPECT_TRUE (test::pixelIs (image, 0, 0, grey));
        EXPECT_TRUE (test::pixelIs (image, 199, 49, grey));

        const auto ink = test::inkBounds (image, image.getBounds(), grey);
        ASSERT_TRUE (ink.has_value());
        // Horizontal centring is held to 2 pixels and vertical to 4.
        EXPECT_NEAR (ink->getCentreX(), 100, 2);
        EXPECT_NEAR (ink->getCentreY(), 25, 4);
        EXPECT_LE (test::nearestDistanceTo (image, *ink, juce::Colours::white), 10);
        EXPECT_FALSE (test::endsInEllipsis (image, image.getBounds(), grey));
    }

    TEST (UserFeedbackArea, TextTooLongForTheBoxEndsInAnEllipsis)
    {
        const auto image = renderArea ("LOUDNESS RELEASE 40 MS AND MORE");

        const auto ink = test::inkBounds (image, image.getBounds(), grey);
        ASSERT_TRUE (ink.has_value());
        // Ink inside both edges shows the long text is cut off within the box rather than running
        // past its sides.
        EXPECT_GT (ink->getX(), 0);
        EXPECT_LT (ink->getRight(), 200);
        EXPECT_TRUE (test::endsInEllipsis (image, image.getBounds(), grey));
    }

    TEST (UserFeedbackArea, EmptyTextLeavesAPlainGreyBox)
    {
        const auto image = renderArea ({});
        // The extra 0 argument is passed so that no pixel differing from grey may count as ink.
        EXPECT_FALSE (test::inkBounds (image, image.getBounds(), grey, 0).has_value());
    }

} // namespace
} // namespace tarnwell

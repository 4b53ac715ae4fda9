/*
 * Renders ProcessingScene to an 800 by 400 image and reads pixels back to check its two progress
 * bars, its stage text and its cancel button. The tests drive the scene only through the progress
 * fields of the Processor it points at. Each bar lies in a 200 pixel track that starts at x 300;
 * the pass bar is read in row 194 and the job bar in row 207, and each width is checked both
 * through the scene's getter and as drawn. The last test checks that the visible scene takes the
 * mouse over a button beneath it.
 */
#include "controls/TWButton.h"
#include "engine/Processor.h"
#include "scenes/ProcessingScene.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    const juce::Colour barBlue (0xFF0066FF);
    const juce::Colour barBlack (0xFF000000);

    /** The scene over the 800 x 400 screen, reading a processor whose progress the test sets. */
    class ProcessingSceneTest : public ::testing::Test
    {
    protected:
        ProcessingSceneTest()
        {
            scene.processor = &processor;
            scene.setBounds (0, 0, 800, 400);
        }

        void setJob (int stageCount, int stagesStarted, float stageProgress, float passProgress)
        {
            processor.progress.stageCount = stageCount;
            processor.progress.stagesStarted = stagesStarted;
            processor.progress.stageProgress = stageProgress;
            processor.progress.passProgress = passProgress;
        }

        /** The drawn length of the bar in row y: blue from x = 300 on, black after it. */
        static int drawnBarWidth (const juce::Image& image, int y)
        {
            auto width = 0;
            // Counts blue pixels from x 300, up to 200 of them; any pixel after that run, up to x
            // 499, that is not black makes the result −1, so a bar drawn in two pieces or in
            // another colour fails the check.
            while (width < 200 && test::pixelIs (image, 300 + width, y, barBlue))
                ++width;

            for (int x = 300 + width; x < 500; ++x)
                if (!test::pixelIs (image, x, y, barBlack))
                    return -1;

            return width;
        }

        Processor processor;
        ProcessingScene scene;
    };

    TEST_F (ProcessingSceneTest, PassBarFollowsTheChannelPass)
    {
        struct Case
        {
            float passProgress;
            int width;
        };

        // Widths are passProgress × 200, rounded and held to 0..200: 0.333 gives 66.6, drawn as
        // 67; 0.004 gives 0.8, drawn as 1; 1.2 and −0.3 stop at 200 and 0.
        for (const auto c : {Case{0.5f, 100}, Case{1.2f, 200}, Case{1.0f, 200}, Case{0.0f, 0},
                             Case{0.333f, 67}, Case{0.004f, 1}, Case{-0.3f, 0}})
        {
            SCOPED_TRACE (c.passProgress);
            setJob (14, 1, 0.0f, c.passProgress);
            EXPECT_EQ (scene.getPassBarWidth(), c.width);
            EXPECT_EQ (drawnBarWidth (test::render (scene), 194), c.width);
        }
    }

    TEST_F (ProcessingSceneTest, JobBarCountsTheRunningStage)
    {
        struct Case
        {
            int stageCount;
            int stagesStarted;
            float stageProgress;
            int width;
        };

        // The widths fit (stagesStarted + stageProgress) / stageCount × 200, rounded and capped at
        // 200: 7.5 / 14 × 200 = 107.1 gives 107, 14.9 of 14 stops at 200, and a stage count of 0
        // gives 0.
        for (const auto c : {Case{14, 7, 0.5f, 107}, Case{14, 1, 0.0f, 14}, Case{14, 1, 0.5f, 21},
                             Case{14, 14, 0.9f, 200}, Case{13, 0, 0.0f, 0}, Case{0, 3, 0.5f, 0}})
        {
            SCOPED_TRACE (juce::String (c.stagesStarted) + " of " + juce::String (c.stageCount));
            setJob (c.stageCount, c.stagesStarted, c.stageProgress, 0.0f);
            EXPECT_EQ (scene.getJobBarWidth(), c.width);
            EXPECT_EQ (drawnBarWidth (test::render (scene), 207), c.width);
        }
    }

    TEST_F (ProcessingSceneTest, DrawsTheSheetTheStageTextAndTheBars)
    {
        processor.progress.setStageText ("BAND SPLIT");
        setJob (14, 7, 0.5f, 0.5f);
        const auto image = test::render (scene);

        EXPECT_TRUE (test::pixelIs (image, 5, 5, scene.backgroundColour));
        EXPECT_TRUE (test::pixelIs (image, 795, 395, scene.backgroundColour));
        // The pixel just left of x 300 and those just above and below the pass bar's row stay
        // background, so the half-filled bar starts at x 300 and lies between rows 191 and 197.
        EXPECT_TRUE (test::pixelIs (image, 299, 194, scene.backgroundColour));
        EXPECT_TRUE (test::pixelIs (image, 300, 191, scene.backgroundColour));
        EXPECT_TRUE (test::pixelIs (image, 300, 197, scene.backgroundColour));

        const auto text = test::inkBounds (image, {290, 160, 220, 30}, scene.backgroundColour);
        ASSERT_TRUE (text.has_value());
        EXPECT_NEAR (text->getX(), 300, 2);
        EXPECT_NEAR (text->getY(), 172, 3);
        EXPECT_LE (text->getBottom(), 185);
        EXPECT_LT (text->getRight(), 400);
        EXPECT_LE (test::nearestDistanceTo (image, *text, juce::Colours::white), 20);
        EXPECT_FALSE (test::endsInEllipsis (image, *text, scene.backgroundColour));

        // The area must hold the text and both bar tracks, taken here as the 200 by 18 rectangle
        // from (300, 192).
        EXPECT_TRUE (ProcessingScene::getProgressArea().contains (text->getUnion ({300, 192, 200, 18})));
    }

    TEST_F (ProcessingSceneTest, LongStageTextIsCutWithAnEllipsisAt200Pixels)
    {
        processor.progress.setStageText (
            "MULTIBAND DYNAMICS WITH LOOK AHEAD COMPRESSION AND LIMITING OF ALL BANDS");
        const auto image = test::render (scene);

        const auto text = test::inkBounds (image, {290, 160, 300, 30}, scene.backgroundColour);
        ASSERT_TRUE (text.has_value());
        // Cut text ends past x 450 but no further than x 500, the end of a 200 pixel run from x
        // 300.
        EXPECT_LE (text->getRight(), 500);
        EXPECT_GT (text->getRight(), 450);
        EXPECT_TRUE (test::endsInEllipsis (image, *text, scene.backgroundColour));
    }

    TEST_F (ProcessingSceneTest, WithoutAProcessorShowsOnlyTheSheetAndCancel)
    {
        scene.processor = nullptr;
        const auto image = test::render (scene);

        const auto& cancel = scene.getCancelButton();
        EXPECT_EQ (cancel.text, "CANCEL");
        EXPECT_TRUE (cancel.isVisible());
        EXPECT_FALSE (cancel.getBounds().intersects (ProcessingScene::getProgressArea())) << "below the bars";
        // All ink that is not background must lie inside the cancel button, so no bar or text is
        // drawn without a processor.
        const auto ink = test::inkBounds (image, image.getBounds(), scene.backgroundColour, 2);
        ASSERT_TRUE (ink.has_value());
        EXPECT_TRUE (cancel.getBounds().contains (*ink)) << "nothing else is drawn";
        // A click on cancel with no processor must return without effect, and both bars stay at
        // zero.
        scene.buttonClicked (&scene.getCancelButton()); // nothing to cancel
        EXPECT_EQ (scene.getPassBarWidth(), 0);
        EXPECT_EQ (scene.getJobBarWidth(), 0);
    }

    TEST_F (ProcessingSceneTest, CatchesTheMouseOnlyWhileShown)
    {
        juce::Component mainScene;
        mainScene.setBounds (0, 0, 800, 400);
        mainScene.setVisible (true);
        TWButton button;
        mainScene.addAndMakeVisible (button);
        button.setBounds (625, 10, 80, 25);
        // addChildComponent adds the scene hidden and in front of the earlier button, so only its
        // visibility decides which of the two the point (660, 20) reaches.
        mainScene.addChildComponent (scene);

        const juce::Point<int> onButton (660, 20);
        EXPECT_EQ (mainScene.getComponentAt (onButton), &button);

        scene.setVisible (true);
        EXPECT_EQ (mainScene.getComponentAt (onButton), &scene);

        scene.setVisible (false);
        EXPECT_EQ (mainScene.getComponentAt (onButton), &button);
    }

} // namespace
} // namespace tarnwell

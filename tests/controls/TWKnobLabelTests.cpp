/*
 * Tests how TWKnobLabel lays itself out around an attached knob and what it draws. The fixture
 * places a 50-pixel knob and its label in an 800 by 400 parent and attaches the label last. The
 * tests then check the label's bounds, step angles, step boxes and rendered ink. Ink is found with
 * inkBounds against a transparent background.
 */
#include "controls/TWKnobLabel.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    const juce::Colour transparent = juce::Colours::transparentBlack;

    /** A knob at (40, 290) with its label, as the main scene builds them. */
    struct KnobWithLabel
    {
        explicit KnobWithLabel (juce::StringArray steps)
        {
            parent.setSize (800, 400);
            parent.addAndMakeVisible (label);
            parent.addAndMakeVisible (knob);
            knob.setBounds (40, 290, 50, 50);
            label.caption = "LOW FREQ CUT";
            label.stepLabels = steps;
            label.stepCount = steps.size();
            // Attached after the knob has bounds, because the label sizes itself from them: a knob
            // at (40, 290, 50, 50) gives a label at (15, 265, 100, 100).
            label.attachToKnob (&knob);
        }

        juce::Component parent;
        TWKnobLabel label;
        TWKnob knob;
    };

    const juce::StringArray lowCutSteps{"0hz", "10hz", "20hz", "30hz", "40hz", "50hz", "60hz"};

    TEST (TWKnobLabel, SurroundsTheKnobByItsMargin)
    {
        KnobWithLabel pair (lowCutSteps);
        EXPECT_EQ (pair.label.getBounds(), juce::Rectangle<int> (15, 265, 100, 100));
        EXPECT_EQ (pair.label.knob, &pair.knob);
    }

    TEST (TWKnobLabel, StepsSpreadOverTheKnobsTravel)
    {
        struct Case
        {
            int index;
            int count;
            float degrees;
            juce::Justification justification;
        };

        // Steps spread evenly from -135 to 135 degrees: step i of n lies at -135 + 270 i / (n -
        // 1), so step 1 of 5 is at -67.5, and a single step sits at 0. Negative angles justify
        // right, zero centred, positive left.
        for (const auto c :
             {Case{0, 1, 0.0f, juce::Justification::centred}, Case{0, 7, -135.0f, juce::Justification::right},
              Case{3, 7, 0.0f, juce::Justification::centred}, Case{6, 7, 135.0f, juce::Justification::left},
              Case{1, 5, -67.5f, juce::Justification::right}, Case{2, 5, 0.0f, juce::Justification::centred},
              Case{4, 5, 135.0f, juce::Justification::left}})
        {
            SCOPED_TRACE (juce::String (c.index) + " of " + juce::String (c.count));
            const auto angle = TWKnobLabel::stepAngle (c.index, c.count);
            EXPECT_NEAR (juce::radiansToDegrees (angle), c.degrees, 1.0e-4f);
            EXPECT_EQ (TWKnobLabel::stepJustification (angle), c.justification);
        }
    }

    TEST (TWKnobLabel, StepBoxesLieOnARingAroundTheKnob)
    {
        KnobWithLabel pair (lowCutSteps);

        // Ring radius 25 + 12 = 37 around the label's centre (50, 50).
        EXPECT_EQ (pair.label.getStepBox (0), juce::Rectangle<int> (13, 66, 20, 20));
        // Step 3 of 7 is at 0 degrees, straight up: centre (50, 13), box (40, 3). Step 0 at -135
        // degrees has its centre near (23.8, 76.2), and step 6 near (76.2, 76.2).
        EXPECT_EQ (pair.label.getStepBox (3), juce::Rectangle<int> (40, 3, 20, 20));
        EXPECT_EQ (pair.label.getStepBox (6), juce::Rectangle<int> (66, 66, 20, 20));

        pair.label.stepCount = 1;
        // With a single step, step 0 moves to the top box, the same place as the middle of seven.
        EXPECT_EQ (pair.label.getStepBox (0), juce::Rectangle<int> (40, 3, 20, 20));
    }

    TEST (TWKnobLabel, SingleStepIsCentredAboveTheKnob)
    {
        KnobWithLabel pair ({"0hz"});
        pair.label.caption = {};
        const auto image = test::render (pair.label);

        const auto ink = test::inkBounds (image, image.getBounds(), transparent);
        ASSERT_TRUE (ink.has_value());
        // The ink must fit inside the top step box and be centred within 2 pixels of the label's
        // middle.
        EXPECT_TRUE (juce::Rectangle<int> (40, 3, 20, 20).contains (*ink));
        EXPECT_NEAR (ink->getCentreX(), 50, 2);
    }

    TEST (TWKnobLabel, OuterStepsEndAndStartNextToTheRing)
    {
        KnobWithLabel pair (lowCutSteps);
        pair.label.caption = {};
        const auto image = test::render (pair.label);

        // "0hz" on the left ends at the right of its box; "60hz" on the right starts at its left.
        const auto first = test::inkBounds (image, pair.label.getStepBox (0), transparent);
        const auto last = test::inkBounds (image, pair.label.getStepBox (6), transparent);
        ASSERT_TRUE (first.has_value());
        ASSERT_TRUE (last.has_value());
        // Box 0 spans x 13 to 33, so right-justified text must reach at least 31. Box 6 starts at
        // 66, so left-justified text must start by 68.
        EXPECT_GE (first->getRight(), 31);
        EXPECT_LE (last->getX(), 68);
    }

    TEST (TWKnobLabel, CaptionSitsCentredAtTheBottomOfTheBandUnderTheKnob)
    {
        // With no steps, the only ink is the caption.
        KnobWithLabel pair ({});
        const auto image = test::render (pair.label);

        const auto ink = test::inkBounds (image, image.getBounds(), transparent);
        ASSERT_TRUE (ink.has_value());
        // The knob covers rows 25 to 75 of the label, so the caption begins below it and reaches
        // down to at least row 92, near the label's bottom.
        EXPECT_GE (ink->getY(), 75);
        EXPECT_GE (ink->getBottom(), 92);
        EXPECT_NEAR (ink->getCentreX(), 50, 2);
        // Anti-aliasing aside, some pixel of the caption lies within 10 of captionColour.
        EXPECT_LE (test::nearestDistanceTo (image, *ink, pair.label.captionColour), 10);
    }

    TEST (TWKnobLabel, DrawsNothingWithoutAKnob)
    {
        TWKnobLabel label;
        label.setSize (100, 100);
        label.stepLabels = lowCutSteps;
        label.stepCount = lowCutSteps.size();

        const auto image = test::render (label);
        // Without attachToKnob nothing is drawn, not even the step texts that were set; threshold
        // 0 counts any pixel that is not fully transparent.
        EXPECT_FALSE (test::inkBounds (image, image.getBounds(), transparent, 0).has_value());
    }

    TEST (TWKnobLabel, StepCountBeyondTheTextsDrawsOnlyTheTexts)
    {
        KnobWithLabel pair ({"0hz", "10hz"});
        pair.label.caption = {};
        // More steps than texts: boxes exist for all five positions, but only the first two
        // receive text.
        pair.label.stepCount = 5;
        const auto image = test::render (pair.label);

        EXPECT_TRUE (test::inkBounds (image, pair.label.getStepBox (0), transparent).has_value());
        EXPECT_TRUE (test::inkBounds (image, pair.label.getStepBox (1), transparent).has_value());
        EXPECT_FALSE (test::inkBounds (image, pair.label.getStepBox (4), transparent).has_value());
    }

} // namespace
} // namespace tarnwell

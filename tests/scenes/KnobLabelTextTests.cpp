/*
 * Walks the main scene's whole component tree, collects every TWKnobLabel on both screens, and
 * checks for each step text that its width in the label's step font fits the area given to that
 * step and that the area lies inside the label.
 */
#include "scenes/MainSceneFixture.h"

#include <gtest/gtest.h>

namespace tarnwell
{

namespace
{
    void collectKnobLabels (juce::Component& parent, std::vector<TWKnobLabel*>& labels)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* label = dynamic_cast<TWKnobLabel*> (child))
                labels.push_back (label);
            // Recurses into every child, labels included, since knobs sit inside nested screens.
            collectKnobLabels (*child, labels);
        }
    }
} // namespace

using KnobLabelText = test::MainSceneFixture;

TEST_F (KnobLabelText, EveryStepTextOfEveryScreensKnobsFitsWhereItIsWritten)
{
    std::vector<TWKnobLabel*> labels;
    collectKnobLabels (scene, labels);
    ASSERT_EQ (labels.size(), 10u) << "eight knobs on the main screen, two on the options screen";

    for (auto* label : labels)
    {
        ASSERT_GT (label->stepLabels.size(), 0);
        for (int i = 0; i < label->stepLabels.size(); ++i)
        {
            const auto& text = label->stepLabels[i];
            const auto area = label->getStepTextArea (i);
            // Failure messages name the label's caption, the text and its area.
            EXPECT_LE (label->getStepFont().getStringWidthFloat (text), (float) area.getWidth())
                << label->caption << ": " << text << " in " << area.toString();
            EXPECT_TRUE (label->getLocalBounds().contains (area))
                << label->caption << ": " << text << " in " << area.toString();
        }
    }
}

} // namespace tarnwell

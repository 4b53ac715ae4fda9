#include "scenes/MainSceneFixture.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    using MainSceneReference = test::MainSceneFixture;
} // namespace

TEST_F (MainSceneReference, TheStripButtonsLieClearOfEveryOtherControlAndTakeTheirClicks)
{
    scene.setVisible (true);
    auto& readouts = scene.getComparisonReadouts();
    const auto matchArea = scene.getLocalArea (&readouts, readouts.getMatchButton().getBounds());

    for (auto* button : {&scene.getReferenceButton(), &scene.getAssistButton(), &scene.getBalanceButton()})
    {
        SCOPED_TRACE (button->text.toStdString());
        const auto area = button->getBounds();
        EXPECT_TRUE (scene.getLocalBounds().reduced (5).contains (area)) << "inside the panel";
        EXPECT_GE (area.getY(), scene.getProcessedView().getBottom()) << "below the pictures";
        EXPECT_FALSE (area.intersects (matchArea));
        for (auto* child : scene.getChildren())
        {
            const bool anotherControl = child != button && child != &readouts && child->isVisible() &&
                                        child->getWidth() < scene.getWidth();
            EXPECT_FALSE (anotherControl && child->getBounds().intersects (area))
                << child->getBounds().toString();
        }

        button->setEnabled (true);
        EXPECT_EQ (test::pressAt (scene, area.getCentre()), button);
    }
}

TEST_F (MainSceneReference, BalanceShowsThePictureOverTheSceneUntilClosed)
{
    auto& picture = scene.getTonalBalanceScene();
    EXPECT_FALSE (picture.isVisible());
    EXPECT_EQ (picture.getBounds(), scene.getLocalBounds());

    press (scene.getBalanceButton());
    EXPECT_TRUE (picture.isVisible());

    picture.closeButtonClicked (&picture.getCloseButton());
    EXPECT_FALSE (picture.isVisible());
}

} // namespace tarnwell

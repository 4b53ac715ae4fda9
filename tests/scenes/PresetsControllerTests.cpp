/*
 * Tests PresetsController against a PresetLibrary loaded from and saved to a temporary folder,
 * with a combo box, an array of knobs and scripted dialogs in place of the user. The fixture fills
 * and saves the library first, then gives the controller the box, pointers to the knobs and a host
 * that does nothing. Each test drives an erase or an add through the controller and checks the
 * library, the box and the saved file together. Erase questions stay open, so a test can change
 * things before it answers.
 */
#include "presets/PresetLibrary.h"
#include "scenes/PresetDialogHost.h"
#include "scenes/PresetsController.h"
#include "support/DiagnosticCapture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    // Host that reports no knob positions and ignores added presets, so only the controller's own
    // work shows in the box.
    class NoDialogHost final : public PresetDialogHost
    {
    public:
        ParameterValues currentKnobPositions() const override { return {}; }
        void presetAdded (int) override {}
    };

    /** A controller over a box and ten knobs, with the factory presets plus two
        user presets in a temporary data folder; questions wait for the test's answer. */
    class PresetsControllerTest : public ::testing::Test
    {
    protected:
        PresetsControllerTest()
        {
            dialogs.holdOkCancel = true;
            library.load (home.get());
            for (const auto* name : {"Mine", "Other"})
            {
                auto preset = std::make_unique<Preset>();
                preset->name = name;
                library.add (std::move (preset));
            }
            // The two user presets reach the file before the controller exists, so a later check
            // of the file shows whether an erase rewrote it.
            library.save();

            PresetsController::Controls controls{};
            for (size_t i = 0; i < knobs.size(); ++i)
            {
                knobs[i].setRange (0.0f, 1.0f, 0.001f);
                controls[i] = &knobs[i];
            }
            // Members are destroyed in reverse order, so the controller goes before the box,
            // knobs, host and library it was given.
            controller = std::make_unique<PresetsController> (box, controls, host);
            controller->setLibrary (&library);
            controller->refresh (0);
        }

        /** Asks to erase the preset at list index; the question stays open. */
        void askToErase (int index)
        {
            // Combo box ids are one-based, so list index 5 is id 6.
            box.setSelectedId (index + 1, juce::dontSendNotification);
            controller->eraseSelected();
            ASSERT_NE (dialogs.pendingOkCancel, nullptr);
        }

        juce::String fileText() const { return juce::File (library.presetsFilePath).loadFileAsString(); }

        test::TemporaryFolder home;
        test::DiagnosticCapture quiet;
        test::ScriptedDialogs dialogs;
        UserDialogs::ScopedOverride dialogsOverride{dialogs};
        PresetLibrary library;
        juce::ComboBox box;
        std::array<TWKnob, numMasteringParameters> knobs;
        NoDialogHost host;
        std::unique_ptr<PresetsController> controller;
    };
} // namespace

TEST_F (PresetsControllerTest, ConfirmedEraseRemovesThePresetFromListBoxAndFile)
{
    askToErase (5);
    dialogs.pendingOkCancel (true);

    // Seven presets stood before, with "Mine" at 5 and "Other" at 6; after the erase "Other" fills
    // the gap and the selection falls back to the first item.
    ASSERT_EQ (library.size(), 6);
    EXPECT_EQ (library.get (5)->name, "Other");
    EXPECT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_FALSE (fileText().contains ("Mine"));
}

TEST_F (PresetsControllerTest, AnAnswerErasesOnlyThePresetItAskedAbout)
{
    askToErase (5);
    library.remove (5); // "Other" moves up to the index that was asked about
    // Answering by index would now erase "Other"; a size of 6 with "Other" still at 5 shows that
    // the answer is bound to the preset it asked about.
    dialogs.pendingOkCancel (true);

    ASSERT_EQ (library.size(), 6);
    EXPECT_EQ (library.get (5)->name, "Other");
}

TEST_F (PresetsControllerTest, AnAnswerAfterTheControllerIsGoneChangesNothing)
{
    askToErase (5);
    controller.reset();
    dialogs.pendingOkCancel (true);

    EXPECT_EQ (library.size(), 7);
    EXPECT_TRUE (fileText().contains ("Mine"));
}

TEST_F (PresetsControllerTest, AnAddedPresetIsListedAndSelectedAtTheNextRefreshOnly)
{
    auto preset = std::make_unique<Preset>();
    preset->name = "Third";
    controller->presetAdded (library.add (std::move (preset)));

    // The library now holds eight presets, the new one at index 7, which is id 8.
    controller->refreshIfAdded();
    EXPECT_EQ (box.getNumItems(), 8);
    EXPECT_EQ (box.getSelectedId(), 8);

    box.setSelectedId (1, juce::dontSendNotification);
    controller->refreshIfAdded();
    EXPECT_EQ (box.getSelectedId(), 1) << "the addition was already listed";
}

} // namespace tarnwell

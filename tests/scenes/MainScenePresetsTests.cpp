/*
 * Drives the main scene through its preset controls and checks that each path keeps the knobs, the
 * shared mastering parameters and the stored preset list in step. Tests read the knobs through
 * currentKnobPositions and the parameters through readMasteringParameters, and compare both with
 * the same expected values. A preset chosen with an asynchronous notification reaches the knobs
 * only after messages are pumped, so tests wait until a parameter shows the change before
 * checking. Combo-box ids are one more than list indices: the five presets present at start hold
 * ids 1 to 5, and the first one added takes id 6.
 */
#include "scenes/MainSceneFixture.h"

namespace tarnwell
{

using MainScenePresets = test::MainSceneFixture;

namespace
{
    // Name and positions a fresh fixture shows before anything is chosen; the start test compares
    // them with the combo box, the knobs and the parameters alike.
    const char* const firstPresetName = "Mastering Quick Win";
    const ParameterValues firstPresetValues{0.5f, 0.73f, 0.4f, 0.5f, 0.67f, 0.5f, 0.3f, 0.8f, 0.85f, 0.5f};
} // namespace

TEST_F (MainScenePresets, StartShowsTheFirstPresetOnEveryKnobAndParameter)
{
    EXPECT_EQ (scene.getPresetsBox().getText(), firstPresetName);
    EXPECT_EQ (scene.currentKnobPositions(), firstPresetValues);
    EXPECT_EQ (readMasteringParameters(), firstPresetValues);
}

TEST_F (MainScenePresets, TurningAKnobSetsItsParameterAndShowsItsValue)
{
    // Each case turns one knob to a position and names the text and corner the feedback must then
    // show; in these cases knobs 0 to 3 report at the top right and knobs 4 to 7 at the top left.
    struct Case
    {
        int knob;
        float position;
        const char* text;
        FeedbackCorner corner;
    };
    const Case cases[] = {
        {0, 0.5f, "Frq: 30hz", FeedbackCorner::TopRight},
        {0, 0.0f, "Frq: 0hz", FeedbackCorner::TopRight},
        {1, 0.499f, "Gain: -0dB", FeedbackCorner::TopRight},
        {1, 1.0f, "Gain: 6dB", FeedbackCorner::TopRight},
        {2, 0.25f, "Gain: -2dB", FeedbackCorner::TopRight},
        {3, 0.75f, "Amt: 10%", FeedbackCorner::TopRight},
        {4, 0.6f, "Gain: 0.8dB", FeedbackCorner::TopLeft},
        {5, 0.5f, "Gain: 4dB", FeedbackCorner::TopLeft},
        {6, 0.6f, "Multi: 2.2(x)", FeedbackCorner::TopLeft},
        {7, 0.456f, "Amt: 45.6%", FeedbackCorner::TopLeft},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& knob = scene.getKnob (c.knob);
        knob.setValue (c.position);
        // Each case calls knobValueChanged after setValue, the path a turn takes, and then checks
        // the shared parameter and the feedback.
        scene.knobValueChanged (&knob);

        EXPECT_FLOAT_EQ (masteringParameters[(size_t) c.knob].load(), c.position);
        EXPECT_EQ (scene.getFeedback().area->text, c.text);
        EXPECT_EQ (scene.getFeedback().corner, c.corner);
    }
}

TEST_F (MainScenePresets, DraggingAKnobUpMovesItsParameter)
{
    auto& knob = scene.getKnob (ParameterIndex::loudness);
    const auto before = knob.getValue();
    // Drags 20 pixels straight up from the knob's middle; the test expects that to add 0.1 to the
    // value, and the parameter to follow the knob exactly.
    test::drag (knob, {25.0f, 25.0f}, {{25.0f, 5.0f}});
    EXPECT_NEAR (knob.getValue(), before + 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ (masteringParameters[ParameterIndex::loudness].load(), knob.getValue());
}

TEST_F (MainScenePresets, ChoosingAPresetMovesAllTenKnobsQuietly)
{
    scene.getFeedback().area->text = "unchanged";
    // Id 5 is the fifth preset, EDM; the notification is asynchronous, so the wait ends only when
    // the low gain reaches that preset's 0.76.
    scene.getPresetsBox().setSelectedId (5, juce::sendNotificationAsync);
    ASSERT_TRUE (test::pumpMessages (
        500, [this] { return masteringParameters[ParameterIndex::lowGain].load() == 0.76f; }));

    const ParameterValues edm{0.33f, 0.76f, 0.18f, 0.6f, 0.72f, 0.65f, 0.25f, 0.8f, 0.75f, 0.5f};
    EXPECT_EQ (scene.currentKnobPositions(), edm);
    EXPECT_EQ (readMasteringParameters(), edm);
    // The feedback text is left as it was set, so choosing a preset shows no knob feedback.
    EXPECT_EQ (scene.getFeedback().area->text, "unchanged");
}

TEST_F (MainScenePresets, OutOfRangePresetValuesAreClampedOnTheKnobs)
{
    auto preset = std::make_unique<Preset>();
    preset->name = "Hot";
    preset->values.fill (1.5f);
    preset->values[ParameterIndex::quality] = -2.0f;
    // add returns the new preset's list index; applyPreset is given index + 1, its combo-box id.
    const int index = presets.add (std::move (preset));

    scene.applyPreset (index + 1);
    // Stored values above 1 land on the knobs as 1.0 and values below 0 as 0.0; the release knob
    // on the options scene and the shared parameter are clamped too, while the stored preset keeps
    // 1.5.
    EXPECT_FLOAT_EQ (scene.getKnob (0).getValue(), 1.0f);
    EXPECT_FLOAT_EQ (scene.getKnob (ParameterIndex::quality).getValue(), 0.0f);
    EXPECT_FLOAT_EQ (scene.getOptionsScene().getReleaseKnob().getValue(), 1.0f);
    EXPECT_FLOAT_EQ (masteringParameters[0].load(), 1.0f);
    EXPECT_FLOAT_EQ (presets.get (index)->values[0], 1.5f) << "the preset keeps its stored value";
}

TEST_F (MainScenePresets, SavingANamedPresetListsAndSelectsIt)
{
    scene.getKnob (ParameterIndex::clarity).setValue (0.9f);
    press (scene.getPresetSaveButton());
    auto* dialog = scene.getPresetDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_FALSE (dialogs.shown.empty());
    EXPECT_EQ (dialogs.shown.back().kind, "window");
    EXPECT_EQ (dialogs.shown.back().title, "Save Preset Name");
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 20, 300, 65));

    dialog->getNameLabel().setText (" My master ", juce::dontSendNotification);
    // labelTextChanged is called directly, as after typing; the surrounding spaces show that the
    // name is stored and listed exactly as typed, untrimmed.
    dialog->labelTextChanged (&dialog->getNameLabel());

    // The new preset becomes the sixth item and is selected as id 6, which the box reaches
    // asynchronously; the name is also written into presets.xml under the fixture's home.
    ASSERT_TRUE (tickUntil ([this] { return scene.getPresetsBox().getNumItems() == 6; }));
    ASSERT_TRUE (test::pumpMessages (500, [this] { return scene.getPresetsBox().getSelectedId() == 6; }));
    EXPECT_EQ (scene.getPresetsBox().getText(), " My master ");

    const auto* added = presets.get (5);
    EXPECT_EQ (added->name, " My master ");
    EXPECT_FLOAT_EQ (added->values[ParameterIndex::clarity], 0.9f);
    EXPECT_TRUE (
        home.file ("Orlent/Tarnwell/presets.xml").loadFileAsString().contains ("<name> My master </name>"));
}

TEST_F (MainScenePresets, EraseRefusesFactoryPresetsAndDeletesUserPresetsAfterConfirmation)
{
    // Selects the factory EDM preset without notifying, so erase meets a factory preset: a message
    // box refuses it and the list keeps its five.
    scene.getPresetsBox().setSelectedId (5, juce::dontSendNotification);
    press (scene.getEraseButton());
    ASSERT_EQ (dialogs.shown.size(), 1u);
    EXPECT_EQ (dialogs.shown[0].title, "Erase preset");
    EXPECT_TRUE (dialogs.shown[0].message.endsWith ("\n\nPreset: EDM"));
    EXPECT_EQ (presets.size(), 5);

    auto preset = std::make_unique<Preset>();
    preset->name = "Mine";
    presets.add (std::move (preset));
    // Refreshing with index 5 selects the user preset just added, id 6.
    scene.refreshPresetList (5);
    ASSERT_TRUE (test::pumpMessages (500, [this] { return scene.getPresetsBox().getSelectedId() == 6; }));

    dialogs.okCancelAnswers.push_back (false);
    press (scene.getEraseButton());
    EXPECT_EQ (dialogs.shown.back().title, "Delete Preset");
    EXPECT_EQ (dialogs.shown.back().message, "Are you sure you want to delete the preset: Mine");
    EXPECT_EQ (presets.size(), 6) << "cancel keeps it";

    dialogs.okCancelAnswers.push_back (true);
    press (scene.getEraseButton());
    EXPECT_EQ (presets.size(), 5);
    // After the deletion the box falls back to the first preset, id 1, and the saved file no
    // longer holds the name.
    ASSERT_TRUE (test::pumpMessages (500, [this] { return scene.getPresetsBox().getSelectedId() == 1; }));
    EXPECT_EQ (scene.getPresetsBox().getNumItems(), 5);
    EXPECT_FALSE (home.file ("Orlent/Tarnwell/presets.xml").loadFileAsString().contains ("Mine"));
}

} // namespace tarnwell

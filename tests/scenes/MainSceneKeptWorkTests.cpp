// What the user has made stays until they replace it: a load that fails keeps
// A, B and the selection; a new source starts without the old one's selection;
// a cancelled PROCESS gives back the previous B; B says when the knobs no
// longer match it; PLAY says when there is no device to play on.
#include "playback/AudioEngine.h"
#include "scenes/MainSceneFixture.h"

namespace tarnwell
{
namespace
{
    // Adds helpers that drive the scene with real mouse events and knob turns, and a snapshot of
    // what the window shows, so a test can check that a failed or cancelled action left everything
    // as it was.
    class MainSceneKeptWork : public test::MainSceneFixture
    {
    protected:
        /** A click in the middle of a button, as the mouse gives it. */
        static void clickOn (juce::Component& button)
        {
            test::click (button, button.getLocalBounds().getCentre().toFloat());
        }

        // Drags across the source view from x = 195 to x = 390, leaving an active selection.
        void selectMiddle() { test::drag (scene.getSourceView(), {195.0f, 50.0f}, {{390.0f, 50.0f}}); }

        void turn (int knob, float position)
        {
            // setValue only moves the knob; knobValueChanged passes the change on to the scene.
            scene.getKnob (knob).setValue (position);
            scene.knobValueChanged (&scene.getKnob (knob));
        }

        bool waitForBShown()
        {
            return tickUntil (
                [this]
                {
                    // Waits for every sign of a finished B: worker free, processing screen closed,
                    // processed overview drawn, SAVE enabled and readouts filled, so no
                    // half-updated window is compared.
                    return !processor.isBusy() && !scene.getProcessingScene().isVisible() &&
                           scene.getProcessedView().getOverviewState() == OverviewState::Shown &&
                           scene.getSaveButton().isEnabled() && scene.getComparisonReadouts().hasFigures();
                });
        }

        /** What the window shows of the work: checked again after what should change nothing. */
        struct ShownWork
        {
            // Compared by pointer, so the same buffers must be held, not merely equal content.
            AudioBufferPtr source, result;
            juce::String sourceReadout, resultReadout, fileName;
            bool selection = false;
            // Empty when the processor has no recipe for the current output settings.
            std::optional<ParameterValues> recipePositions;
        };

        ShownWork shownWork()
        {
            const auto recipe = processor.getRecipe (processor.getOutputSettings());
            return {processor.getSourceBuffer(),
                    processor.getProcessedBuffer(),
                    scene.getComparisonReadouts().getSourceReadout(),
                    scene.getComparisonReadouts().getProcessedReadout(),
                    processor.getFileNames().fileName,
                    scene.isSelectionActive(),
                    recipe.has_value() ? std::optional<ParameterValues> (recipe->positions) : std::nullopt};
        }

        void expectShownAsBefore (const ShownWork& before)
        {
            const auto now = shownWork();
            EXPECT_EQ (now.source, before.source);
            EXPECT_EQ (now.result, before.result);
            EXPECT_EQ (now.sourceReadout, before.sourceReadout);
            EXPECT_EQ (now.resultReadout, before.resultReadout);
            EXPECT_EQ (now.fileName, before.fileName);
            EXPECT_EQ (now.selection, before.selection);
            EXPECT_EQ (now.recipePositions, before.recipePositions);
            // Beyond the snapshot, the state and the controls a user acts on next must be as they
            // were: processed, both views on the same buffers, and SAVE, PROCESS, browse and the
            // processed player button enabled.
            EXPECT_EQ (processor.state.load(), ProcessorState::Processed);
            EXPECT_EQ (scene.getSourceView().getBuffer(), before.source);
            EXPECT_EQ (scene.getProcessedView().getBuffer(), before.result);
            EXPECT_EQ (scene.getProcessedView().getOverviewState(), OverviewState::Shown);
            EXPECT_TRUE (scene.getSaveButton().isEnabled());
            EXPECT_TRUE (scene.getProcessButton().isEnabled());
            EXPECT_TRUE (scene.getBrowseButton().isEnabled());
            EXPECT_TRUE (scene.getPlayerComponent().getProcessedButton().isEnabled());
        }
    };
} // namespace

TEST_F (MainSceneKeptWork, ALoadThatFailsChangesNothing)
{
    // A valid WAV file's bytes; below only its first 44 are kept, giving a file that holds just a
    // header.
    juce::MemoryBlock wav;
    writeSource ("header.wav").loadFileAsData (wav);

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    // Two files a load must reject: text under a .wav name, and a header with no audio after it.
    const std::vector<Case> cases{
        {"text renamed.wav", juce::MemoryBlock ("this is a text file, not audio", 30)},
        {"header only.wav", juce::MemoryBlock (wav.getData(), 44)},
    };

    loadAndShow (writeSource ("song.wav", 2, 44100));
    selectMiddle();
    processAndShow();
    ASSERT_TRUE (waitForBShown());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = shownWork();
        ASSERT_TRUE (before.selection);
        const auto file = home.file (c.name);
        file.replaceWithData (c.content.getData(), c.content.getSize());
        // Cleared so this load's boxes are at indices 0 and 1.
        dialogs.shown.clear();

        dialogs.fileAnswers.push_back (file);
        clickOn (scene.getBrowseButton());
        // The wait ends once two boxes are recorded and the worker is free; the second is the
        // failure report checked below.
        ASSERT_TRUE (tickUntil ([this] { return dialogs.shown.size() == 2 && !processor.isBusy(); }));
        // Extra ticks let the scene act on the failure before the window is compared with the
        // snapshot.
        for (int i = 0; i < 5; ++i)
            scene.timerCallback();

        EXPECT_EQ (dialogs.shown[1].title, "File not loaded");
        // The report names the full path of the rejected file.
        EXPECT_TRUE (dialogs.shown[1].message.contains (file.getFullPathName())) << dialogs.shown[1].message;
        expectShownAsBefore (before);
    }
}

TEST_F (MainSceneKeptWork, ANewSourceStartsWithoutASelection)
{
    loadAndShow (writeSource ("first.wav", 2, 20000));
    selectMiddle();
    ASSERT_TRUE (scene.isSelectionActive());

    const auto second = writeSource ("second.wav", 2, 30000);
    // Dropped rather than browsed, at a point inside the scene.
    scene.filesDropped ({second.getFullPathName()}, 300, 90);
    ASSERT_TRUE (tickUntil (
        [this]
        {
            // 30000 samples tells the second file from the first's 20000, so the wait cannot end
            // on the earlier load.
            return processor.numSamples.load() == 30000 && !processor.isBusy() &&
                   scene.getSourceView().getOverviewState() == OverviewState::Shown;
        }));

    EXPECT_FALSE (scene.isSelectionActive());
    EXPECT_FALSE (scene.getSourceView().getSelection().isVisible());
    EXPECT_FALSE (scene.getProcessedView().getSelection().isVisible());
    EXPECT_FALSE (scene.getPlayerComponent().getLoopRange().enabled);

    // Cancel is answered; only the box's title is checked.
    dialogs.okCancelAnswers.push_back (false);
    clickOn (scene.getProcessButton());
    ASSERT_NE (lastShown(), nullptr);
    // With no selection, PROCESS asks about the entire track.
    EXPECT_EQ (lastShown()->title, "Process entire track!");
}

TEST_F (MainSceneKeptWork, ACancelledProcessKeepsThePreviousBItsPictureReadoutsRecipeAndSave)
{
    // Twenty seconds, so the job runs long enough to be cancelled part-way.
    loadAndShow (writeSource ("song.wav", 2, 44100 * 20));
    processAndShow();
    ASSERT_TRUE (waitForBShown());
    const auto before = shownWork();

    const auto bodyBefore = scene.getKnob (ParameterIndex::bodyGain).getValue();
    // BODY moves to 0.1 or 0.9, whichever is farther, so the cancelled job would have made a
    // different B.
    turn (ParameterIndex::bodyGain, bodyBefore > 0.5f ? 0.1f : 0.9f);
    dialogs.okCancelAnswers.push_back (true);
    clickOn (scene.getProcessButton());
    auto& processingScene = scene.getProcessingScene();
    ASSERT_TRUE (tickUntil (
        [&] { return processingScene.isVisible() && processor.progress.stagesStarted.load() >= 2; }));
    clickOn (processingScene.getCancelButton());
    ASSERT_TRUE (waitForBShown());
    EXPECT_TRUE (processor.wasLastJobCancelled());

    // With BODY back where B was made, B reads as it did.
    turn (ParameterIndex::bodyGain, bodyBefore);
    // Ticks give the readouts time to follow the knob back.
    for (int i = 0; i < 5; ++i)
        scene.timerCallback();
    expectShownAsBefore (before);
    // The last box is still the PROCESS confirmation, so no error box followed the cancel.
    EXPECT_EQ (lastShown()->kind, "okCancel") << "a cancel is not a failure to report";
}

TEST_F (MainSceneKeptWork, BSaysWhileTheKnobsDifferFromThoseItWasMadeWithAndSaveAsksFirst)
{
    const auto mark = juce::String::fromUTF8 ("knobs changed \xe2\x80\x94 PROCESS to update");
    loadAndShow (writeSource ("song.wav", 2, 44100));
    processAndShow();
    ASSERT_TRUE (waitForBShown());
    auto& readouts = scene.getComparisonReadouts();
    EXPECT_FALSE (readouts.getProcessedReadout().contains (mark));

    const auto body = scene.getKnob (ParameterIndex::bodyGain).getValue();
    // A 0.2 step in whichever direction stays in range: 0.7 becomes 0.5, and 0.3 becomes 0.5.
    turn (ParameterIndex::bodyGain, body > 0.5f ? body - 0.2f : body + 0.2f);
    // The readout updates on the timer, so one tick runs before each check.
    scene.timerCallback();
    EXPECT_TRUE (readouts.getProcessedReadout().contains (mark)) << readouts.getProcessedReadout();

    // Back where B was made: the mark goes.
    turn (ParameterIndex::bodyGain, body);
    scene.timerCallback();
    EXPECT_FALSE (readouts.getProcessedReadout().contains (mark)) << readouts.getProcessedReadout();
    dialogs.shown.clear();
    clickOn (scene.getSaveButton());
    EXPECT_TRUE (dialogs.shown.empty()) << "an up-to-date B saves without a question";
    EXPECT_TRUE (scene.getSaveScene().isVisible());
    // Hidden again so each later case starts with the save screen closed.
    scene.getSaveScene().setVisible (false);

    // A knob of the options screen counts as much as one of the main screen's.
    auto& release = scene.getOptionsScene().getReleaseKnob();
    const auto releaseBefore = release.getValue();
    release.setValue (releaseBefore > 0.5f ? 0.1f : 0.9f);
    // The options knob reports through its own listener, not the scene's main knobs.
    release.listener->knobValueChanged (&release);
    scene.timerCallback();
    EXPECT_TRUE (readouts.getProcessedReadout().contains (mark)) << readouts.getProcessedReadout();

    // Cancel first, then OK: each press shows one okCancel box, and only OK opens the save screen.
    for (const bool answer : {false, true})
    {
        SCOPED_TRACE (answer);
        dialogs.shown.clear();
        dialogs.okCancelAnswers.push_back (answer);
        clickOn (scene.getSaveButton());
        ASSERT_EQ (dialogs.shown.size(), 1u);
        EXPECT_EQ (dialogs.shown[0].kind, "okCancel");
        EXPECT_EQ (dialogs.shown[0].title, "B is out of date");
        EXPECT_EQ (scene.getSaveScene().isVisible(), answer);
    }
}

TEST_F (MainSceneKeptWork, PlayWithoutAnOutputDeviceSaysSoAndWhereOneIsChosen)
{
    // The device the engine opened (if this machine has one) goes away.
    AudioEngine engine (true);
    // Closing the device leaves the engine with no output whether or not the machine had one.
    engine.getDeviceManager().closeAudioDevice();
    auto& player = scene.getPlayerComponent();
    engine.setPlayer (&player);
    // The player is detached on every exit from the test, a failed ASSERT included, before the
    // engine is destroyed.
    const juce::ScopeGuard detach{[&] { engine.setPlayer (nullptr); }};
    loadAndShow (writeSource ("song.wav", 2, 44100));
    dialogs.shown.clear();

    clickOn (player.getPlayButton());
    ASSERT_EQ (dialogs.shown.size(), 1u);
    EXPECT_EQ (dialogs.shown[0].title, "No audio output");
    // The message points the user to OPTIONS.
    EXPECT_TRUE (dialogs.shown[0].message.contains ("OPTIONS")) << dialogs.shown[0].message;
    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_FALSE (player.getPlayButton().selected);

    // The space bar is PLAY too.
    scene.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &scene);
    // A second box, and playback still stopped.
    EXPECT_EQ (dialogs.shown.size(), 2u);
    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
}

} // namespace tarnwell

/*
 * Tests of the main screen: each test drives the fixture's scene with button presses, file drops,
 * mouse drags, key presses and direct timer ticks, then checks the processor, both waveform views,
 * the player and the dialogs the fixture records. Loads, processing and saving run on the
 * processor's worker, so the tests wait with tickUntil or waitUntilIdle before checking their
 * results. Most tests follow the same order: load a source, process it into the B version, then
 * play, select or save it. The fixture's temporary home directory holds every written file.
 */
#include "presets/OutputSettingsFile.h"
#include "scenes/MainSceneFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace tarnwell
{

using MainScene_ = test::MainSceneFixture;

// Before any load, browse, options, preset save and erase respond, while process, save and play
// stay off. The two views are 780 px wide and stacked 5 px apart: 40 + 100 = 140, then the next
// starts at 145. The instruction overlay covers the source view exactly, and the processed view is
// dimmed to half alpha.
TEST_F (MainScene_, StartsWithOnlyBrowseOptionsAndPresetButtonsEnabled)
{
    EXPECT_TRUE (scene.getBrowseButton().isEnabled());
    EXPECT_TRUE (scene.getOptionsButton().isEnabled());
    EXPECT_TRUE (scene.getPresetSaveButton().isEnabled());
    EXPECT_TRUE (scene.getEraseButton().isEnabled());
    EXPECT_FALSE (scene.getProcessButton().isEnabled());
    EXPECT_FALSE (scene.getSaveButton().isEnabled());
    EXPECT_FALSE (scene.getPlayerComponent().getPlayButton().isEnabled());

    EXPECT_EQ (scene.getSourceView().getBounds(), juce::Rectangle<int> (10, 40, 780, 100));
    EXPECT_EQ (scene.getProcessedView().getBounds(), juce::Rectangle<int> (10, 145, 780, 100));
    EXPECT_EQ (scene.getInstructionOverlay().getBounds(), scene.getSourceView().getBounds());
    EXPECT_TRUE (scene.getInstructionOverlay().isVisible());
    EXPECT_TRUE (scene.getLogo().isVisible());
    EXPECT_FLOAT_EQ (scene.getSourceView().getAlpha(), 1.0f);
    EXPECT_NEAR (scene.getProcessedView().getAlpha(), 0.5f, 0.01f);

    // None of the three full-screen scenes may be showing at start.
    for (auto* hidden : std::initializer_list<juce::Component*>{
             &scene.getProcessingScene(), &scene.getOptionsScene(), &scene.getSaveScene()})
        EXPECT_FALSE (hidden->isVisible());
}

TEST_F (MainScene_, DroppedWavLoadsAndItsWaveformEnablesProcessAndPlayback)
{
    // The capture is created before the load so that the load's log lines fall inside it.
    test::DiagnosticCapture log;
    const auto file = writeSource ("Song.WAV");
    loadAndShow (file);

    EXPECT_TRUE (log.contains ("300:90"));
    EXPECT_TRUE (log.contains ("Ext: .wav")) << "the extension is compared without regard to case";
    EXPECT_FALSE (scene.getInstructionOverlay().isVisible());
    EXPECT_FALSE (scene.getLogo().isVisible());
    EXPECT_TRUE (scene.getPlayerComponent().getSourceButton().isEnabled());
    EXPECT_TRUE (scene.getPlayerComponent().getPlayButton().isEnabled());
    // Nothing has been processed yet, so only the source version can play and save stays off.
    EXPECT_FALSE (scene.getPlayerComponent().getProcessedButton().isEnabled());
    EXPECT_FALSE (scene.getSaveButton().isEnabled());
    // The view must draw the processor's own source buffer, compared by identity.
    EXPECT_EQ (scene.getSourceView().getBuffer(), processor.getSourceBuffer());
    EXPECT_TRUE (dialogs.shown.empty());
}

TEST_F (MainScene_, BrowseOffersAndDropAcceptsFlacOggAndMp3)
{
    // The browse dialog's filter lists nine patterns; the drops below use names from this list.
    press (scene.getBrowseButton());
    ASSERT_NE (lastShown(), nullptr);
    EXPECT_EQ (lastShown()->filePatterns, "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg;*.m4a;*.mp4;*.opus");

    // An MP3 that is not one is accepted by name, and its refusal names the file.
    dialogs.shown.clear();
    // The .Mp3 name passes the extension check, so this file fails later in the reader. It is
    // reported as a load failure, not as a drop error.
    const auto fake = home.file ("fake.Mp3");
    fake.replaceWithText ("not audio");
    scene.filesDropped ({fake.getFullPathName()}, 10, 10);
    ASSERT_TRUE (tickUntil ([this] { return !dialogs.shown.empty(); }));
    EXPECT_EQ (dialogs.shown[0].title, "File not loaded");
    EXPECT_TRUE (dialogs.shown[0].message.contains (fake.getFullPathName()));

    struct Case
    {
        const char* name;
        int bits;
    };
    // FLAC is written at 24 bits and Ogg at 32 bits, and each must load to exactly 22050 frames,
    // which is half a second at 44100 Hz.
    for (const auto& c : {Case{"Song.FLAC", 24}, Case{"song.ogg", 32}})
    {
        SCOPED_TRACE (c.name);
        // A previous load may still be on the worker; a drop while busy would be refused with a
        // wait dialog.
        ASSERT_TRUE (tickUntil ([this] { return !processor.isBusy(); }));
        dialogs.shown.clear();
        const auto file = home.file (c.name);
        test::writeAudioFile (file, test::makeTestSignal (2, 22050, 44100.0), 44100.0, c.bits);
        scene.filesDropped ({file.getFullPathName()}, 300, 90);
        ASSERT_TRUE (tickUntil (
            [&]
            {
                // The earlier file already left the processor Loaded, so the file name is what
                // ties this wait to the current drop.
                return processor.getFileNames().fileName == c.name && !processor.isBusy() &&
                       processor.state.load() == ProcessorState::Loaded;
            }));

        EXPECT_TRUE (dialogs.shown.empty());
        EXPECT_TRUE (processor.lastLoadSucceeded());
        EXPECT_EQ (processor.numSamples.load(), 22050);
    }
}

TEST_F (MainScene_, UnsupportedDropShowsAnErrorAndChangesNothing)
{
    // Unknown extensions and a name with none are all turned away at the drop itself. Exactly one
    // dialog is recorded with no tick run, and the processor never leaves Empty.
    for (const auto* name : {"notes.txt", "song.wma", "song.aac", "noextension"})
    {
        SCOPED_TRACE (name);
        dialogs.shown.clear();
        const auto file = home.file (name);
        file.replaceWithText ("not audio");
        scene.filesDropped ({file.getFullPathName()}, 10, 10);

        ASSERT_EQ (dialogs.shown.size(), 1u);
        EXPECT_EQ (dialogs.shown[0].title, "Drag and drop error");
        EXPECT_EQ (dialogs.shown[0].message, "File type not supported!");
        EXPECT_FALSE (processor.isBusy());
        EXPECT_EQ (processor.state.load(), ProcessorState::Empty);
        EXPECT_TRUE (scene.getInstructionOverlay().isVisible());
    }
}

TEST_F (MainScene_, AFileShorterThanItsHeaderSaysIsLoadedWithAWarningNamingBothLengths)
{
    // One second of mono 16-bit audio is written, then the file is cut to 44 + 8820 bytes while
    // the header still gives 44100 frames.
    const auto file = home.file ("cut.wav");
    test::writeAudioFile (file, test::makeTestSignal (1, 44100, 44100.0), 44100.0, 16);
    // Truncating to a size the file does not already exceed would not shorten it.
    ASSERT_TRUE (file.getSize() > 44 + 2 * 4410);
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        file.replaceWithData (bytes.getData(), 44 + 2 * 4410);
    }
    scene.filesDropped ({file.getFullPathName()}, 10, 10);

    ASSERT_TRUE (tickUntil ([this] { return !dialogs.shown.empty(); }));
    // The load still succeeds, and the warning is the only sign of the short file. The expected
    // text rounds 44100 / 44100 to 1.00 s and 4432 / 44100 ≈ 0.1005 to 0.10 s.
    EXPECT_TRUE (processor.lastLoadSucceeded());
    EXPECT_EQ (dialogs.shown[0].title, "File shorter than its header");
    EXPECT_TRUE (dialogs.shown[0].message.contains (file.getFullPathName()));
    EXPECT_TRUE (
        dialogs.shown[0].message.contains ("the header gives 44100 frames (1.00 s), the file holds 4432 "
                                           "frames (0.10 s)"))
        << dialogs.shown[0].message;
}

TEST_F (MainScene_, UnreadableAudioFileIsReported)
{
    const auto file = home.file ("broken.wav");
    // The RIFF prefix passes the .wav check but not the reader, so it gives the load-failure
    // dialog and process stays off.
    file.replaceWithText ("RIFF but not really");
    scene.filesDropped ({file.getFullPathName()}, 10, 10);

    ASSERT_TRUE (tickUntil ([this] { return !dialogs.shown.empty(); }));
    EXPECT_EQ (dialogs.shown[0].title, "File not loaded");
    EXPECT_TRUE (dialogs.shown[0].message.contains (file.getFullPathName()));
    EXPECT_FALSE (scene.getProcessButton().isEnabled());
}

TEST_F (MainScene_, ProcessingTheWholeTrackShowsProgressThenTheResult)
{
    // Long enough that the job outlasts several timer ticks.
    loadAndShow (writeSource ("song.wav", 2, 44100 * 10));

    // The queued true answers the confirmation that the process press raises. The dialog is
    // recorded before the press returns, so it is checked without a tick.
    dialogs.okCancelAnswers.push_back (true);
    press (scene.getProcessButton());
    ASSERT_FALSE (dialogs.shown.empty());
    EXPECT_EQ (dialogs.shown.back().title, "Process entire track!");
    EXPECT_TRUE (dialogs.shown.back().message.startsWith ("You are about to process this track."));

    // The processing screen is only visible mid-job, so it is sampled on each tick. While it
    // shows, browse and process must be off.
    bool sawProcessingScreen = false;
    ASSERT_TRUE (tickUntil (
        [&]
        {
            if (scene.getProcessingScene().isVisible())
            {
                sawProcessingScreen = true;
                EXPECT_FALSE (scene.getBrowseButton().isEnabled());
                EXPECT_FALSE (scene.getProcessButton().isEnabled());
            }
            // The wait ends only once the processed overview is drawn and save is on.
            return scene.getProcessedView().getOverviewState() == OverviewState::Shown &&
                   scene.getSaveButton().isEnabled();
        }));

    EXPECT_TRUE (sawProcessingScreen);
    EXPECT_FALSE (scene.getProcessingScene().isVisible());
    EXPECT_TRUE (scene.getBrowseButton().isEnabled());
    EXPECT_TRUE (scene.getProcessButton().isEnabled());
    EXPECT_TRUE (scene.getPlayerComponent().getProcessedButton().isEnabled());
    EXPECT_EQ (scene.getProcessedView().getBuffer(), processor.getProcessedBuffer());
    // A whole-track job keeps the length: 10 s at 44100 Hz gives 441000 samples.
    EXPECT_EQ (processor.getProcessedBuffer()->getNumSamples(), 44100 * 10);
}

TEST_F (MainScene_, CancelledConfirmationProcessesNothing)
{
    loadAndShow (writeSource ("song.wav"));
    // A false answer declines the confirmation, so the processor stays Loaded and never becomes
    // busy.
    dialogs.okCancelAnswers.push_back (false);
    press (scene.getProcessButton());

    EXPECT_FALSE (processor.isBusy());
    EXPECT_EQ (processor.state.load(), ProcessorState::Loaded);
}

TEST_F (MainScene_, DragSelectsOnBothViewsAndTheNextJobProcessesOnlyTheSelection)
{
    loadAndShow (writeSource ("song.wav", 2, 20000));
    auto& view = scene.getSourceView();

    test::DiagnosticCapture log;
    // Positions are local to the 780 px view. 195 / 780 = 0.25 and 390 / 780 = 0.5, which the log
    // and the processor's selection fractions must both show.
    test::drag (view, {195.0f, 50.0f}, {{300.0f, 50.0f}, {390.0f, 50.0f}});

    EXPECT_TRUE (log.contains ("0.25, 0.5"));
    EXPECT_TRUE (scene.isSelectionActive());
    EXPECT_DOUBLE_EQ (processor.selectionStart.load(), 0.25);
    EXPECT_DOUBLE_EQ (processor.selectionEnd.load(), 0.5);
    // A selection made on one view appears on both views and turns on the player's loop range.
    EXPECT_TRUE (scene.getSourceView().getSelection().isVisible());
    EXPECT_TRUE (scene.getProcessedView().getSelection().isVisible());
    EXPECT_TRUE (scene.getPlayerComponent().getLoopRange().enabled);

    processAndShow();
    // With a selection active, the confirmation changes its title and its wording.
    const auto* confirmation = &dialogs.shown.back();
    EXPECT_EQ (confirmation->title, "Process selection");
    EXPECT_TRUE (confirmation->message.startsWith ("You are about to process your current selection."));

    // The selection 0.25..0.5 of 20000 samples covers samples 5000..10000. getMagnitude(channel,
    // start, count) must be zero before and after that span and nonzero inside it, so only the
    // selection was processed.
    const auto processed = processor.getProcessedBuffer();
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (processed->getMagnitude (ch, 0, 5000), 0.0f);
        EXPECT_EQ (processed->getMagnitude (ch, 10000, 10000), 0.0f);
        EXPECT_GT (processed->getMagnitude (ch, 5000, 5000), 0.0f);
    }
}

TEST_F (MainScene_, PressOnTheOverlayClearsTheSelectionWithoutSeeking)
{
    loadAndShow (writeSource ("song.wav"));
    auto& player = scene.getPlayerComponent();
    test::drag (scene.getSourceView(), {100.0f, 50.0f}, {{400.0f, 50.0f}});
    // The position is taken before the click so that the click can be shown not to seek.
    const auto position = player.getPosition();

    test::DiagnosticCapture log;
    // The click lands on the processed view's selection overlay, not on the view itself. It clears
    // the selection on both views and drops the loop range.
    test::click (scene.getProcessedView().getSelection(), {600.0f, 50.0f});

    EXPECT_TRUE (log.contains ("undo selection"));
    EXPECT_FALSE (scene.isSelectionActive());
    EXPECT_FALSE (player.getLoopRange().enabled);
    EXPECT_FALSE (scene.getSourceView().getSelection().isVisible());
    EXPECT_FALSE (scene.getProcessedView().getSelection().isVisible());
    EXPECT_EQ (player.getPosition(), position);

    // 78 / 780 = 0.1, so a drag starting at x 0 gives a selection of 0.0..0.1.
    test::drag (scene.getSourceView(), {0.0f, 50.0f}, {{78.0f, 50.0f}});
    EXPECT_TRUE (scene.isSelectionActive()) << "a drag from the very left edge selects from the start";
    EXPECT_DOUBLE_EQ (processor.selectionStart.load(), 0.0);
    EXPECT_DOUBLE_EQ (processor.selectionEnd.load(), 0.1);
}

TEST_F (MainScene_, SpaceBarPlaysAndPausesOnceSomethingIsLoaded)
{
    auto& player = scene.getPlayerComponent();
    const juce::KeyPress space (juce::KeyPress::spaceKey);

    // With nothing loaded, the key is still reported as handled, but the player stays stopped.
    EXPECT_TRUE (scene.keyPressed (space, &scene));
    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);

    loadAndShow (writeSource ("song.wav"));
    scene.keyPressed (space, &scene);
    EXPECT_EQ (player.getPlayState(), PlayState::Playing);
    // The first play uses the source version and marks the source button as selected.
    EXPECT_EQ (player.getCurrentBuffer(), processor.getSourceBuffer());
    EXPECT_TRUE (player.getSourceButton().selected);

    scene.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0),
                      &scene);
    EXPECT_EQ (player.getPlayState(), PlayState::Playing) << "only a plain space bar toggles";

    // A second plain space pauses playback rather than stopping it.
    scene.keyPressed (space, &scene);
    EXPECT_EQ (player.getPlayState(), PlayState::Paused);
}

TEST_F (MainScene_, ADragWhilePausedBringsThePlayheadIntoTheSelection)
{
    loadAndShow (writeSource ("song.wav", 2, 7800));
    auto& player = scene.getPlayerComponent();
    auto& view = scene.getSourceView();
    // Play followed by pause leaves the player paused, the only state in which a drag moves the
    // playhead.
    press (player.getPlayButton());
    player.pause();

    struct Case
    {
        const char* name;
        double position; // in samples, before the drag over 390..585 (samples 3900..5850)
        double expected;
    };

    // A playhead outside the selection, on either side, goes to its start at 3900, not to its
    // nearest edge; a playhead inside stays where it is.
    for (const auto& c : {Case{"before the selection", 1000.0, 3900.0}, Case{"after it", 7000.0, 3900.0},
                          Case{"inside it", 4500.0, 4500.0}})
    {
        SCOPED_TRACE (c.name);
        player.setPosition (c.position);
        // selectionDragged is called directly with an event built between x 585 and x 390, so no
        // mouse press comes before it.
        scene.selectionDragged (view, test::makeMouseEvent (view, {585.0f, 50.0f}, {390.0f, 50.0f}));

        EXPECT_DOUBLE_EQ (player.getPosition(), c.expected);
        if (c.expected != c.position)
        {
            // 7800 samples over 780 px is 10 samples per pixel, so sample 3900 maps to x 390 on
            // both views.
            EXPECT_EQ (view.getPlayhead().getX(), 390);
            EXPECT_EQ (scene.getProcessedView().getPlayhead().getX(), 390);
        }
    }

    // Pressing play resumes playback. While it plays, the same drag leaves the position alone.
    press (player.getPlayButton());
    player.setPosition (1000.0);
    scene.selectionDragged (view, test::makeMouseEvent (view, {585.0f, 50.0f}, {390.0f, 50.0f}));
    EXPECT_DOUBLE_EQ (player.getPosition(), 1000.0) << "playback is not moved while it plays";
    player.pause();
}

TEST_F (MainScene_, ClicksSeekAndChooseTheVersionOfTheClickedView)
{
    loadAndShow (writeSource ("song.wav", 2, 7800));
    processAndShow();
    auto& player = scene.getPlayerComponent();

    // A click on a view picks that view's buffer for playback and lifts its alpha to full.
    test::click (scene.getSourceView(), {390.0f, 50.0f});
    EXPECT_EQ (player.getCurrentBuffer(), processor.getSourceBuffer());
    EXPECT_FLOAT_EQ (scene.getSourceView().getAlpha(), 1.0f);

    test::click (scene.getProcessedView(), {195.0f, 50.0f});
    EXPECT_EQ (player.getCurrentBuffer(), processor.getProcessedBuffer());
    EXPECT_TRUE (player.getProcessedButton().selected);
    EXPECT_FALSE (player.getSourceButton().selected);
    EXPECT_NEAR (scene.getSourceView().getAlpha(), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (scene.getProcessedView().getAlpha(), 1.0f);
    // 195 px at 10 samples per pixel (7800 / 780) seeks to sample 1950.
    EXPECT_DOUBLE_EQ (player.getPosition(), 1950.0);

    // Playheads are placed by the timer, so one tick runs before checking that both sit at x 195.
    scene.timerCallback();
    EXPECT_EQ (scene.getSourceView().getPlayhead().getX(), 195);
    EXPECT_EQ (scene.getProcessedView().getPlayhead().getX(), 195);

    // The source button switches back, which swaps which view is dimmed.
    press (player.getSourceButton());
    EXPECT_FLOAT_EQ (scene.getSourceView().getAlpha(), 1.0f);
    EXPECT_NEAR (scene.getProcessedView().getAlpha(), 0.5f, 0.01f);
}

TEST_F (MainScene_, ProcessStopsPlaybackAndLetsGoOfBOnlyWhenTheJobStarts)
{
    loadAndShow (writeSource ("song.wav"));
    processAndShow();
    auto& player = scene.getPlayerComponent();
    // The processed version plays, so pressing process meets live playback of the buffer that a
    // job would replace.
    press (player.getProcessedButton());
    player.play();

    // Cancel: playback stops, and nothing else changes.
    dialogs.okCancelAnswers.push_back (false);
    // Pressing process stops playback even when the confirmation is then declined. B stays the
    // chosen buffer, and its view stays at full alpha.
    press (scene.getProcessButton());
    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_FALSE (player.getPlayButton().selected);
    EXPECT_TRUE (player.getProcessedButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), processor.getProcessedBuffer());
    EXPECT_FLOAT_EQ (scene.getProcessedView().getAlpha(), 1.0f);

    press (player.getPlayButton());
    EXPECT_EQ (player.getPlayState(), PlayState::Playing);
    EXPECT_EQ (player.getCurrentBuffer(), processor.getProcessedBuffer()) << "PLAY after Cancel plays B";

    // OK: the job replaces the processed buffer, so playback lets go of it.
    const auto previousResult = processor.getProcessedBuffer();
    // Once an accepted job begins, the player must hold neither the old result nor the B
    // selection.
    dialogs.okCancelAnswers.push_back (true);
    press (scene.getProcessButton());
    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_FALSE (player.getProcessedButton().selected);
    EXPECT_NE (player.getCurrentBuffer(), previousResult);
    // Waits out the started job so it does not outlive the test.
    processor.waitUntilIdle();
}

TEST_F (MainScene_, ALoadThatEndsWithinOneTimerTickIsStillShown)
{
    // A longer stereo track loads first, so the clip's load must replace a source that is already
    // shown.
    loadAndShow (writeSource ("track.wav", 2, 44100 * 3));

    // A short clip loads in far less than a tick: the load ends before the timer runs again.
    const auto clip = writeSource ("clip.wav", 1, 4410);
    // No dialog means the drop was accepted. The clip then finishes loading before any tick, and
    // the scene must still pick up the finished load on a later tick.
    scene.filesDropped ({clip.getFullPathName()}, 10, 10);
    ASSERT_TRUE (dialogs.shown.empty()) << dialogs.shown.front().message;
    processor.waitUntilIdle();

    ASSERT_TRUE (tickUntil (
        [this]
        {
            return scene.getSourceView().getBuffer() == processor.getSourceBuffer() &&
                   scene.getSourceView().getOverviewState() == OverviewState::Shown &&
                   scene.getPlayerComponent().getPlayButton().isEnabled();
        }));
    // The one-channel clip, not the stereo track, must now be the source.
    EXPECT_EQ (processor.getSourceBuffer()->getNumChannels(), 1);
    EXPECT_TRUE (scene.getProcessButton().isEnabled());

    // Space plays the new source directly, which shows that the player's buffer was switched too.
    scene.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &scene);
    EXPECT_EQ (scene.getPlayerComponent().getPlayState(), PlayState::Playing);
    EXPECT_EQ (scene.getPlayerComponent().getCurrentBuffer(), processor.getSourceBuffer());

    // An unreadable file that fails as fast is still reported.
    const auto broken = home.file ("broken.wav");
    broken.replaceWithText ("RIFF but not really");
    scene.filesDropped ({broken.getFullPathName()}, 10, 10);
    // The failure finishes before any tick runs, and its report must still appear on a later tick.
    processor.waitUntilIdle();
    ASSERT_TRUE (tickUntil ([this] { return !dialogs.shown.empty(); }));
    EXPECT_EQ (dialogs.shown.back().title, "File not loaded");
}

TEST_F (MainScene_, AProcessingJobThatEndsWithinOneTimerTickIsStillShown)
{
    loadAndShow (writeSource ("clip.wav", 2, 2000));
    processAndShow();
    // Held so the second job's result can be told from the first.
    const auto firstResult = processor.getProcessedBuffer();

    dialogs.okCancelAnswers.push_back (true);
    press (scene.getProcessButton());
    // The 2000-sample job ends before any tick. The scene must still show its result, turn save on
    // and take down the processing screen.
    processor.waitUntilIdle();

    ASSERT_TRUE (tickUntil (
        [this]
        {
            return scene.getProcessedView().getOverviewState() == OverviewState::Shown &&
                   scene.getProcessedView().getBuffer() == processor.getProcessedBuffer() &&
                   scene.getPlayerComponent().getProcessedButton().isEnabled();
        }));
    EXPECT_NE (processor.getProcessedBuffer(), firstResult);
    EXPECT_TRUE (scene.getSaveButton().isEnabled());
    EXPECT_FALSE (scene.getProcessingScene().isVisible());
}

TEST_F (MainScene_, CancelOnTheProcessingScreenStopsTheJobAndKeepsTheSource)
{
    // 30 s of audio keeps the job running long enough for it to be cancelled partway.
    loadAndShow (writeSource ("song.wav", 2, 44100 * 30));
    const auto source = processor.getSourceBuffer();
    auto& processingScene = scene.getProcessingScene();

    // The same job is cancelled once with the screen's CANCEL button and once with the Escape key.
    for (const auto* how : {"CANCEL", "Escape"})
    {
        SCOPED_TRACE (how);
        test::DiagnosticCapture log;
        dialogs.okCancelAnswers.push_back (true);
        press (scene.getProcessButton());
        // At least two started stages means the cancel lands mid-job, not before the job has
        // begun.
        ASSERT_TRUE (tickUntil (
            [&] { return processingScene.isVisible() && processor.progress.stagesStarted.load() >= 2; }));

        if (juce::String (how) == "CANCEL")
            press (processingScene.getCancelButton());
        else
            scene.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &scene);

        ASSERT_TRUE (tickUntil ([&] { return !processor.isBusy() && !processingScene.isVisible(); }));
        // One more tick lets the scene act on the ended job after the processing screen has gone.
        scene.timerCallback();

        EXPECT_TRUE (log.contains ("Processing cancelled"));
        const auto lines = log.lines();
        // No log line may begin with "Tasks complete", and fewer stages may have started than the
        // job has.
        EXPECT_TRUE (std::none_of (lines.begin(), lines.end(),
                                   [] (const std::string& line)
                                   { return line.starts_with ("Tasks complete"); }));
        EXPECT_LT (processor.progress.stagesStarted.load(), processor.progress.stageCount.load())
            << "the job stopped before its end";
        EXPECT_EQ (processor.getProcessedBuffer()->getNumSamples(), 0) << "no result is published";
        EXPECT_EQ (processor.getSourceBuffer(), source);
        EXPECT_EQ (processor.state.load(), ProcessorState::Loaded);

        // The scene returns to its loaded state: process, browse and play are on, save and B are
        // off, the processed view is blank and the source view keeps the same buffer.
        EXPECT_TRUE (scene.getProcessButton().isEnabled());
        EXPECT_TRUE (scene.getBrowseButton().isEnabled());
        EXPECT_FALSE (scene.getSaveButton().isEnabled());
        EXPECT_FALSE (scene.getPlayerComponent().getProcessedButton().isEnabled());
        EXPECT_TRUE (scene.getPlayerComponent().getPlayButton().isEnabled());
        EXPECT_EQ (scene.getProcessedView().getOverviewState(), OverviewState::Blank);
        EXPECT_EQ (scene.getSourceView().getBuffer(), source);
        EXPECT_TRUE (dialogs.shown.back().kind == "okCancel") << "a cancelled job is not a failure to report";
    }
}

TEST_F (MainScene_, AFailedJobClearsTheProcessedViewAndSwitchesBOff)
{
    loadAndShow (writeSource ("song.wav", 2, 4000));
    processAndShow();
    auto& player = scene.getPlayerComponent();

    // The next job fails; here the processor refuses the sample rate, as a job
    // fails when its memory cannot be had.
    processor.sampleRate = 500.0;
    dialogs.okCancelAnswers.push_back (true);
    press (scene.getProcessButton());
    // lastShown is null until a dialog has been shown, so it is checked before its title is read.
    ASSERT_TRUE (
        tickUntil ([this] { return lastShown() != nullptr && lastShown()->title == "Processing failed"; }));
    // A few extra ticks let the scene finish reacting to the failure before its state is checked.
    for (int i = 0; i < 5; ++i)
        scene.timerCallback();

    EXPECT_FALSE (player.getProcessedButton().isEnabled());
    EXPECT_FALSE (player.getProcessedButton().selected);
    EXPECT_EQ (scene.getProcessedView().getOverviewState(), OverviewState::Blank);
    EXPECT_EQ (scene.getProcessedView().getBuffer(), nullptr);
    EXPECT_FALSE (scene.getSaveButton().isEnabled());
    EXPECT_TRUE (scene.getProcessButton().isEnabled());
    EXPECT_TRUE (scene.getBrowseButton().isEnabled());

    // Pressing the disabled B button must not switch the player to the processed buffer.
    press (player.getProcessedButton());
    EXPECT_NE (player.getCurrentBuffer(), processor.getProcessedBuffer());
}

TEST_F (MainScene_, ProcessAndSaveStayOffWhenAJobStartsAsAWaveformIsAcknowledged)
{
    // The drawing ends unseen, then a job starts, then one tick sees both.
    struct Case
    {
        const char* name;
        bool processedFirst;
    };

    // When processedFirst is false, the source overview is drawn and a job is started on the
    // processor directly, without the button. When it is true, a first result is drawn and a
    // second job is started through the button.
    for (const auto& c : {Case{"source view", false}, Case{"processed view", true}})
    {
        SCOPED_TRACE (c.name);
        const auto file = writeSource ("song.wav", 2, 44100);
        scene.filesDropped ({file.getFullPathName()}, 10, 10);
        // The load is waited out, but no tick has acknowledged the new source yet.
        processor.waitUntilIdle();
        if (c.processedFirst)
        {
            ASSERT_TRUE (tickUntil ([this] { return scene.getProcessButton().isEnabled(); }));
            dialogs.okCancelAnswers.push_back (true);
            press (scene.getProcessButton());
            processor.waitUntilIdle();
            ASSERT_TRUE (tickUntil (
                [this] {
                    return !processor.isBusy() &&
                           scene.getProcessedView().getBuffer() == processor.getProcessedBuffer();
                }));
            scene.getProcessedView().waitForOverview();
            dialogs.okCancelAnswers.push_back (true);
            press (scene.getProcessButton());
        }
        else
        {
            scene.timerCallback();
            scene.getSourceView().waitForOverview();
            // Started this way, the scene learns of the job only on its next tick.
            ASSERT_TRUE (processor.startProcessing());
        }

        // This single tick sees the finished drawing and the running job together. The buttons
        // must follow the job and stay off.
        scene.timerCallback();
        EXPECT_FALSE (scene.getProcessButton().isEnabled());
        EXPECT_FALSE (scene.getSaveButton().isEnabled());
        EXPECT_FALSE (scene.getBrowseButton().isEnabled());
        EXPECT_FALSE (scene.getPlayerComponent().getProcessedButton().isEnabled());
        processor.waitUntilIdle();
        // Each case waits for its job to end so that the next case starts idle.
        ASSERT_TRUE (tickUntil ([this] { return scene.getProcessButton().isEnabled(); }));
    }
}

TEST_F (MainScene_, LoadsWaitUntilTheRunningJobHasEnded)
{
    loadAndShow (writeSource ("song.wav", 2, 44100 * 20));
    const auto other = writeSource ("other.wav");

    dialogs.okCancelAnswers.push_back (true);
    press (scene.getProcessButton());
    // 20 s of audio keeps the job busy while the second file is dropped.
    ASSERT_TRUE (processor.isBusy());

    scene.filesDropped ({other.getFullPathName()}, 10, 10);
    // A drop during a job is refused at once with a wait dialog, and after the job the loaded name
    // is still the first file's.
    ASSERT_FALSE (dialogs.shown.empty());
    EXPECT_EQ (dialogs.shown.back().title, "Please wait");
    processor.waitUntilIdle();
    EXPECT_EQ (processor.getFileNames().fileName, "song.wav");
}

TEST_F (MainScene_, SaveScreenWritesTheWholeProcessedTrack)
{
    // One channel of 12000 samples at 48000 Hz, so the saved file can be checked for all three.
    loadAndShow (writeSource ("song.wav", 1, 12000, 48000.0));
    processAndShow();

    press (scene.getSaveButton());
    EXPECT_TRUE (scene.getSaveScene().isVisible());

    const auto target = home.file ("master.wav");
    // The queued file is the target that the save dialog returns.
    dialogs.fileAnswers.push_back (target);
    // Child 1 of the save screen is expected to be the 24-bit WAVE button, and the text check
    // fails the test clearly if that order changes.
    auto* wave24 = dynamic_cast<TWButton*> (scene.getSaveScene().getChildComponent (1));
    ASSERT_NE (wave24, nullptr);
    ASSERT_EQ (wave24->text, "WAVE 24bit");
    press (*wave24);

    // The processor writes it on its worker, under the processing screen.
    EXPECT_TRUE (scene.getProcessingScene().isVisible());
    EXPECT_FALSE (scene.getSaveButton().isEnabled());
    // isSaving stays true while the worker writes. The processing screen and the disabled save
    // button last exactly that long.
    ASSERT_TRUE (tickUntil ([this] { return !scene.getSaveScene().isSaving(); }));
    EXPECT_FALSE (scene.getProcessingScene().isVisible());
    EXPECT_TRUE (scene.getSaveButton().isEnabled());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The written file is read back through the basic formats, and its length, channel count, rate
    // and 24-bit depth are checked.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 12000);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (scene.getSaveScene().isVisible());
}

TEST_F (MainScene_, AnOutputSettingChangedAfterProcessingRemakesBAloneAndIsKept)
{
    // Output settings are loaded from the home directory, and the changed target is read back from
    // there at the end.
    scene.loadOutputSettings (home.get());
    loadAndShow (writeSource ("song.wav", 2, 22050));
    processAndShow();
    const auto firstB = processor.getProcessedBuffer();
    // B is chosen for playback so the test can show that the player follows the remade buffer.
    press (scene.getPlayerComponent().getProcessedButton());
    ASSERT_EQ (scene.getPlayerComponent().getCurrentBuffer(), firstB);
    const auto stagesBefore = processor.progress.stagesStarted.load();

    // Changing the loudness target after processing marks the deliverable out of date. The state
    // stays Processed, and save stays off until the new B exists.
    auto* streaming = scene.getOptionsScene().getOutputPanel().findButton ("STREAMING -14");
    ASSERT_NE (streaming, nullptr);
    press (*streaming);
    EXPECT_TRUE (processor.isDeliverableOutOfDate());
    scene.timerCallback();
    EXPECT_FALSE (scene.getSaveButton().isEnabled()) << "SAVE waits for the new B";
    EXPECT_EQ (processor.state.load(), ProcessorState::Processed);

    // The remake must swap in a new buffer, draw its overview and turn save back on.
    ASSERT_TRUE (tickUntil (
        [this, firstB]
        {
            return !processor.isBusy() && processor.getProcessedBuffer() != firstB &&
                   scene.getProcessedView().getOverviewState() == OverviewState::Shown &&
                   scene.getSaveButton().isEnabled();
        }));
    EXPECT_EQ (scene.getPlayerComponent().getCurrentBuffer(), processor.getProcessedBuffer())
        << "B plays the new deliverable";
    // An unchanged count of started stages shows that only the deliverable was remade. The new
    // target must also be kept in the settings file.
    EXPECT_EQ (processor.progress.stagesStarted.load(), stagesBefore) << "the chain did not run again";
    EXPECT_EQ (OutputSettingsFile (home.get()).load().target, LoudnessTarget::streaming());
}

TEST_F (MainScene_, OptionsButtonShowsTheOptionsScreen)
{
    // The options screen opens even with nothing loaded.
    press (scene.getOptionsButton());
    EXPECT_TRUE (scene.getOptionsScene().isVisible());
}

} // namespace tarnwell

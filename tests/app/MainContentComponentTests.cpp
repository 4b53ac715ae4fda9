/*
 * Tests MainContentComponent, the top-level component that creates preset storage, app settings
 * and the audio engine and hosts the main scene. The first test checks size, preset count, the
 * preset file and the start-up order through captured log lines. The second puts the content in a
 * real window and checks that the scene holds keyboard focus, so the space bar works, after
 * start-up, after a file dropped from another window, and after the options screen closes. The
 * third destroys the content with and without a processing job running. Tests that touch the
 * shared mastering parameters reset them to startupParameterValues before and after.
 */
#include "app/MainContentComponent.h"
#include "common/MasteringParameters.h"
#include "support/DiagnosticCapture.h"
#include "support/MessagePump.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (MainContentComponent, StartUpCreatesPresetsThenEngineAndWiresTheScene)
{
    test::TemporaryFolder home;
    test::DiagnosticCapture log;
    // The mastering parameters are shared between tests, so they start from known values.
    storeMasteringParameters (startupParameterValues);
    MainContentComponent content (home.get(), false);

    EXPECT_EQ (content.getWidth(), 800);
    EXPECT_EQ (content.getHeight(), 400);
    EXPECT_EQ (content.getPresets().size(), 5);
    EXPECT_TRUE (home.file ("Orlent/Tarnwell/presets.xml").existsAsFile());

    // indexOf gives a position in the captured log, negative when absent; the checks below require
    // folder creation, then the presets up to EDM, then settings, then the engine, in that order.
    const int created =
        log.indexOf ("Created dir : " + home.get().getFullPathName().toStdString() + "/Orlent/Tarnwell/");
    const int lastPreset = log.indexOf ("EDM");
    const int settings = log.indexOf ("Loading app settings");
    const int engine = log.indexOf ("Audio engine initialized");
    EXPECT_GE (created, 0);
    EXPECT_GT (lastPreset, created);
    EXPECT_GT (settings, lastPreset);
    EXPECT_GT (engine, settings);

    auto& scene = content.getMainScene();
    // The scene is the content's only child and fills it.
    EXPECT_EQ (content.getNumChildComponents(), 1);
    EXPECT_EQ (scene.getBounds(), content.getLocalBounds());
    EXPECT_TRUE (scene.getWantsKeyboardFocus());
    // The engine renders through the scene's player component.
    EXPECT_EQ (content.getAudioEngine().getPlayer(), &scene.getPlayerComponent());
    EXPECT_NE (scene.getOptionsScene().getDeviceSelector(), nullptr);

    // Selecting the first preset at start-up sets all ten parameters.
    ASSERT_TRUE (test::pumpMessages (
        1000, [] { return masteringParameters[ParameterIndex::lowGain].load() == 0.73f; }));
    // The first preset is applied asynchronously, so the loop above pumps until lowGain holds its
    // value before the box and knob are checked.
    EXPECT_EQ (scene.getPresetsBox().getText(), "Mastering Quick Win");
    EXPECT_FLOAT_EQ (scene.getOptionsScene().getMonoBassKnob().getValue(), 0.85f);
    storeMasteringParameters (startupParameterValues);
}

TEST (MainContentComponent, TheSpaceBarWorksAtOnceAfterStartUpADropAndAClosedScreen)
{
    test::TemporaryFolder home;
    test::ScriptedDialogs dialogs;
    const UserDialogs::ScopedOverride dialogsOverride (dialogs);
    storeMasteringParameters (startupParameterValues);
    const auto file = home.file ("song.wav");
    test::writeAudioFile (file, test::makeTestSignal (2, 44100, 44100.0), 44100.0);

    // A real window with a native title bar, so there is a peer that can take focus and receive
    // key presses.
    juce::DocumentWindow window ("Tarnwell", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (true);
    // The window owns the content and deletes it, so no delete follows.
    auto* content = new MainContentComponent (home.get(), false);
    window.setContentOwned (content, true);
    window.setVisible (true);
    auto& scene = content->getMainScene();
    auto& player = scene.getPlayerComponent();

    // As a window manager does, the new window gets the focus.
    const auto focusWindow = [] (juce::Component& w)
    {
        // Raises the window and polls up to 5000 ms, as focus from the window manager arrives
        // asynchronously.
        return test::pumpMessages (5000,
                                   [&w]
                                   {
                                       w.toFront (true);
                                       return w.getPeer()->isFocused();
                                   });
    };
    ASSERT_TRUE (focusWindow (window));
    EXPECT_TRUE (test::pumpMessages (2000, [&] { return scene.hasKeyboardFocus (false); })) << "at start-up";

    // A file dropped from another program's window.
    juce::DocumentWindow fileManager ("Files", juce::Colours::grey, 0, true);
    // A second window beside the first takes the focus away, as a file manager would before a
    // drop.
    fileManager.setBounds (900, 0, 200, 200);
    fileManager.setVisible (true);
    ASSERT_TRUE (focusWindow (fileManager));
    // The drop arrives while the other window has the focus.
    scene.filesDropped ({file.getFullPathName()}, 100, 100);
    // An enabled play button marks that the dropped file has loaded.
    ASSERT_TRUE (test::pumpMessages (10000, [&] { return player.getPlayButton().isEnabled(); }));
    EXPECT_TRUE (test::pumpMessages (
        2000, [&] { return window.getPeer()->isFocused() && scene.hasKeyboardFocus (false); }))
        << "after a drop";
    // The key goes through the peer like a real key press, so Playing proves the scene held the
    // focus.
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (player.getPlayState(), PlayState::Playing);

    // The options screen's device list takes the focus while it is used; closing the screen gives it back.
    auto& options = scene.getOptionsScene();
    scene.buttonClicked (&scene.getOptionsButton());
    // The traverser's default component is the first focusable child of the options screen; taking
    // the focus there must remove it from the scene.
    auto* focusable = options.createKeyboardFocusTraverser()->getDefaultComponent (&options);
    ASSERT_NE (focusable, nullptr);
    focusable->grabKeyboardFocus();
    ASSERT_FALSE (scene.hasKeyboardFocus (false));
    options.closeButtonClicked (&options.getCloseButton());
    EXPECT_TRUE (test::pumpMessages (2000, [&] { return scene.hasKeyboardFocus (false); }))
        << "after a screen closed";
    // A second space press, now Paused, proves the focus came back after closing.
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (player.getPlayState(), PlayState::Paused);

    storeMasteringParameters (startupParameterValues);
}

TEST (MainContentComponent, QuittingWhileAJobRunsStopsTheJob)
{
    test::TemporaryFolder home;
    const auto file = home.file ("long.wav");
    // A 20-second stereo file, so processing lasts long enough to be interrupted.
    test::writeAudioFile (file, test::makeTestSignal (2, 44100 * 20, 44100.0), 44100.0);

    // First destroys with only a load started, then with a processing job running.
    for (bool processing : {false, true})
    {
        test::DiagnosticCapture log;
        auto content = std::make_unique<MainContentComponent> (home.get(), false);
        content->getMainScene().loadFile (file);
        auto& processor = content->getProcessor();
        if (processing)
        {
            // The load must finish before processing can start.
            processor.waitUntilIdle();
            ASSERT_TRUE (processor.startProcessing());
            // Waits up to 30 s until at least one stage has started, so the job is truly running
            // when the content is destroyed.
            ASSERT_TRUE (test::pumpMessages (30000, [&processor]
                                             { return processor.progress.stagesStarted.load() >= 1; }));
        }
        content.reset();
        if (processing)
        {
            // The log must show the cancellation and not the completion message.
            EXPECT_TRUE (log.contains ("Processing cancelled"));
            EXPECT_FALSE (log.contains ("Tasks complete 14"));
        }
    }
}

} // namespace tarnwell

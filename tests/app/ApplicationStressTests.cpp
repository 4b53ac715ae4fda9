/*
 * Stress-tests the assembled application on a null output device, with a restless user driving the
 * main scene through clicks, drags, button presses and the space bar while file loads, processing
 * jobs, overview drawing and playback run. The fixture writes two test audio files into a
 * temporary home folder and installs scripted dialogs that accept confirmations. tick() stands in
 * for the event loop by alternating the scene's timer callback with a 10 ms message pump, so timer
 * work and posted messages both advance. The first test checks that processor, buffers and preset
 * file agree after repeated use. The second destroys the whole content at four moments, each with
 * different work in flight.
 */
#include "app/MainContentComponent.h"
#include "presets/PresetLibrary.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/NullOutputDevice.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    /** The whole application's objects on a null output device, with an audio
        thread that renders as fast as it can, driven the way a restless user would. */
    class ApplicationStress : public ::testing::Test
    {
    protected:
        ApplicationStress()
        {
            // Twenty queued OK answers, so confirmations asked during the runs are accepted; the
            // count is a budget, not a known number of prompts.
            for (int i = 0; i < 20; ++i)
                dialogs.okCancelAnswers.push_back (true);
            // A 30000-frame stereo file at 44.1 kHz and a 12000-frame mono file at 48 kHz, so
            // alternating loads change both the channel count and the sample rate.
            test::writeAudioFile (home.file ("stereo.wav"), test::makeTestSignal (2, 30000, 44100.0),
                                  44100.0);
            test::writeAudioFile (home.file ("mono.wav"), test::makeTestSignal (1, 12000, 48000.0, 0.5f, 7),
                                  48000.0);
        }

        // Calls the button's listener directly, so the press does not depend on the button being
        // visible, enabled or focused; the button must already have a listener.
        static void press (TWButton& button) { button.listener->buttonClicked (&button); }

        /** Runs the scene's timer and the message queue for about milliseconds. */
        static void tick (MainScene& scene, int milliseconds)
        {
            // Steps are 10 ms, so tick (scene, 20) makes two timer callbacks; a duration that is
            // not a multiple of 10 rounds up, e.g. 25 gives steps at 0, 10 and 20.
            for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
            {
                scene.timerCallback();
                test::pumpMessages (10);
            }
        }

        /** Everything a user can do to playback and the views, all at once. */
        static void fiddle (MainScene& scene, int round)
        {
            auto& player = scene.getPlayerComponent();
            // x walks over 0..779 in steps of 97: round 0 gives 0, round 1 gives 97, round 9 gives
            // 873 % 780 = 93.
            const auto x = (float) ((round * 97) % 780);
            test::click (round % 2 == 0 ? scene.getSourceView() : scene.getProcessedView(), {x, 50.0f});
            // Drags to the mirror position 779 - x, so selections run in both directions across
            // the view.
            test::drag (scene.getSourceView(), {x, 50.0f}, {{779.0f - x, 50.0f}});
            // Every third round switches playback to the processed signal, the other rounds to the
            // source.
            press (round % 3 == 0 ? player.getProcessedButton() : player.getSourceButton());
            // Each call toggles playback, so successive rounds alternate between starting and
            // stopping it.
            scene.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &scene);
            if (round % 4 == 0)
                test::click (scene.getSourceView().getSelection(), {10.0f, 10.0f});
        }

        test::TemporaryFolder home;
        test::ScriptedDialogs dialogs;
        // Routes dialogs to the scripted answers for the fixture's lifetime; declared after
        // dialogs, so it is destroyed before them.
        UserDialogs::ScopedOverride dialogsOverride{dialogs};
    };
} // namespace

TEST_F (ApplicationStress, RepeatedUseWhileJobsDrawingsAndPlaybackRun)
{
    test::NullOutputDevice nullDevice;
    MainContentComponent content (home.get(), true);
    auto& scene = content.getMainScene();
    auto& processor = content.getProcessor();
    // The engine must have opened the null device, not a real output, for the block counter check
    // below to mean anything.
    auto* device = content.getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Null output");

    for (int round = 0; round < 6; ++round)
    {
        // Alternates the stereo and mono files, so each round changes the buffer shape under the
        // views and the player.
        scene.loadFile (home.file (round % 2 == 0 ? "stereo.wav" : "mono.wav"));
        for (int i = 0; i < 5; ++i)
        {
            fiddle (scene, round + i);
            tick (scene, 20);
        }

        // Starts processing, then reloads stereo.wav every tick, so new loads arrive while the job
        // may still be running.
        press (scene.getProcessButton());
        for (int i = 0; i < 10; ++i)
        {
            fiddle (scene, round * 10 + i);
            scene.loadFile (home.file ("stereo.wav"));
            tick (scene, 20);
        }

        // Lets the last job finish before the settle tick, so the round ends with fresh buffers
        // and idle background work.
        processor.waitUntilIdle();
        tick (scene, 100);
        fiddle (scene, round);
    }

    // Waits for the processor and both views' overview drawing, so the checks below see a settled
    // state.
    processor.waitUntilIdle();
    scene.getSourceView().waitForOverview();
    scene.getProcessedView().waitForOverview();

    EXPECT_FALSE (processor.isBusy());
    // A positive counter shows the audio callback kept rendering blocks throughout.
    EXPECT_GT (scene.getPlayerComponent().getBlockCounter(), 0)
        << "the audio thread rendered while all this went on";
    const auto state = processor.state.load();
    // The final job may have been a load or a processing run, so either state is accepted.
    EXPECT_TRUE (state == ProcessorState::Loaded || state == ProcessorState::Processed);
    const auto source = processor.getSourceBuffer();
    const auto processed = processor.getProcessedBuffer();
    EXPECT_EQ (source->getNumChannels(), processor.numChannels.load());
    EXPECT_EQ (source->getNumSamples(), processor.numSamples.load());
    // The processed buffer is compared only when a processing run finished without error; after a
    // load it may hold an older result.
    if (state == ProcessorState::Processed && processor.getLastJobError().isEmpty())
    {
        EXPECT_EQ (processed->getNumSamples(), source->getNumSamples());
        EXPECT_EQ (processed->getNumChannels(), source->getNumChannels());
    }

    // None of the fiddling may alter the stored presets, which must still equal the factory XML.
    EXPECT_EQ (home.file ("Orlent/Tarnwell/presets.xml").loadFileAsString(),
               juce::String (PresetLibrary::factoryPresetsXml));
}

TEST_F (ApplicationStress, QuittingMidwayStopsAudioAndJobsBeforeAnythingGoes)
{
    enum class Moment
    {
        loading,
        processing,
        drawing,
        playing
    };

    // SCOPED_TRACE labels any failure with the moment's value, 0 for loading up to 3 for playing.
    for (auto moment : {Moment::loading, Moment::processing, Moment::drawing, Moment::playing})
    {
        SCOPED_TRACE ((int) moment);
        test::NullOutputDevice nullDevice;
        auto content = std::make_unique<MainContentComponent> (home.get(), true);
        auto& scene = content->getMainScene();
        auto& processor = content->getProcessor();

        scene.loadFile (home.file ("stereo.wav"));
        // Except for the loading moment, the load is finished and one timer callback runs first;
        // the loading moment destroys the content with the load possibly still in flight.
        if (moment != Moment::loading)
        {
            processor.waitUntilIdle();
            scene.timerCallback();
        }

        if (moment == Moment::processing)
        {
            // Process is pressed twice, then again after the overview is drawn and 30 ms pass, so
            // destruction meets whatever job those presses leave running.
            press (scene.getProcessButton());
            press (scene.getProcessButton());
            scene.getSourceView().waitForOverview();
            tick (scene, 30);
            press (scene.getProcessButton());
        }

        if (moment == Moment::playing)
        {
            scene.getSourceView().waitForOverview();
            tick (scene, 50);
            scene.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &scene);
            // A fatal check, since the playing moment only means something if playback really
            // started.
            ASSERT_EQ (scene.getPlayerComponent().getPlayState(), PlayState::Playing);
            tick (scene, 50);
        }

        // Destroys the content with its work in flight; nullDevice, declared earlier, is still
        // alive during this and is destroyed afterwards.
        content.reset();
    }
}

} // namespace tarnwell

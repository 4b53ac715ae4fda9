#pragma once

#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "presets/PresetLibrary.h"
#include "scenes/MainScene.h"
#include "support/DiagnosticCapture.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell::test
{

/** A main scene wired to a processor and to presets in a temporary folder, its
    dialogs answered by the test. Every test drives the real scene through its
    handlers and its timer. */
class MainSceneFixture : public ::testing::Test
{
protected:
    MainSceneFixture()
    {
        storeMasteringParameters (startupParameterValues);
        presets.load (home.get());
        scene.setProcessor (&processor);
        scene.setPresetLibrary (&presets);
        scene.setBounds (0, 0, 800, 400);
        scene.refreshPresetList (0);
        // The box applies its selection asynchronously, as it does in the application.
        pumpMessages (1000, [this] { return scene.currentKnobPositions() == presets.get (0)->values; });
    }

    ~MainSceneFixture() override
    {
        processor.waitUntilIdle();
        scene.getSourceView().waitForOverview();
        scene.getProcessedView().waitForOverview();
        storeMasteringParameters (startupParameterValues);
    }

    /** Runs the scene's timer (and the message queue) until done, at most about 30 s. */
    bool tickUntil (const std::function<bool()>& done, int ticks = 3000)
    {
        for (int i = 0; i < ticks; ++i)
        {
            scene.timerCallback();
            if (done())
                return true;
            pumpMessages (10);
        }
        return false;
    }

    juce::File writeSource (const juce::String& name, int channels = 2, int samples = 22050,
                            double rate = 44100.0)
    {
        const auto file = home.file (name);
        writeAudioFile (file, makeTestSignal (channels, samples, rate), rate);
        return file;
    }

    /** Drops file on the scene and waits until its waveform is shown and the load's
        worker is done: it publishes the loaded state a moment before it is free to
        take the next job, and a drop in between is refused as "Please wait". */
    void loadAndShow (const juce::File& file)
    {
        scene.filesDropped ({file.getFullPathName()}, 300, 90);
        ASSERT_TRUE (tickUntil (
            [this]
            {
                return processor.state.load() == ProcessorState::Loaded && !processor.isBusy() &&
                       scene.getSourceView().getOverviewState() == OverviewState::Shown &&
                       scene.getProcessButton().isEnabled();
            }));
    }

    /** Presses PROCESS, answers the confirmation with OK and waits for the processed
        waveform and for the job's worker to be free, as loadAndShow does. */
    void processAndShow()
    {
        dialogs.okCancelAnswers.push_back (true);
        press (scene.getProcessButton());
        ASSERT_TRUE (tickUntil (
            [this]
            {
                return processor.state.load() == ProcessorState::Processed && !processor.isBusy() &&
                       scene.getProcessedView().getOverviewState() == OverviewState::Shown &&
                       scene.getSaveButton().isEnabled();
            }));
    }

    /** A press on a button, as the button reports it to its listener. */
    void press (TWButton& button) { button.listener->buttonClicked (&button); }

    const ScriptedDialogs::Shown* lastShown() const
    {
        return dialogs.shown.empty() ? nullptr : &dialogs.shown.back();
    }

    TemporaryFolder home;
    ScriptedDialogs dialogs;
    UserDialogs::ScopedOverride dialogsOverride{dialogs};
    Processor processor;
    PresetLibrary presets;
    MainScene scene;
};

} // namespace tarnwell::test

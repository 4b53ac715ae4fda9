#include "app/MainContentComponent.h"
#include "common/MasteringParameters.h"
#include "support/DiagnosticCapture.h"
#include "support/MessagePump.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (MainContentComponent, StartUpCreatesPresetsThenEngineAndWiresTheScene)
{
    test::TemporaryFolder home;
    test::DiagnosticCapture log;
    storeMasteringParameters (startupParameterValues);
    MainContentComponent content (home.get(), false);

    EXPECT_EQ (content.getWidth(), 800);
    EXPECT_EQ (content.getHeight(), 400);
    EXPECT_EQ (content.getProcessor().presets.size(), 5);
    EXPECT_TRUE (home.file ("Orlent/Tarnwell/presets.xml").existsAsFile());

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
    EXPECT_EQ (content.getNumChildComponents(), 1);
    EXPECT_EQ (scene.getBounds(), content.getLocalBounds());
    EXPECT_TRUE (scene.getWantsKeyboardFocus());
    EXPECT_EQ (content.getAudioEngine().getPlayer(), &scene.getPlayerComponent());
    EXPECT_NE (scene.getOptionsScene().getDeviceSelector(), nullptr);

    // Selecting the first preset at start-up sets all ten parameters.
    ASSERT_TRUE (test::pumpMessages (
        1000, [] { return masteringParameters[ParameterIndex::lowGain].load() == 0.73f; }));
    EXPECT_EQ (scene.getPresetsBox().getText(), "Mastering Quick Win");
    EXPECT_FLOAT_EQ (scene.getOptionsScene().getMonoBassKnob().getValue(), 0.85f);
    storeMasteringParameters (startupParameterValues);
}

TEST (MainContentComponent, QuittingWhileAJobRunsWaitsForIt)
{
    test::TemporaryFolder home;
    const auto file = home.file ("long.wav");
    test::writeAudioFile (file, test::makeTestSignal (2, 44100 * 5, 44100.0), 44100.0);

    for (bool processing : {false, true})
    {
        auto content = std::make_unique<MainContentComponent> (home.get(), false);
        content->getMainScene().loadFile (file);
        auto& processor = content->getProcessor();
        if (processing)
        {
            processor.waitUntilIdle();
            ASSERT_TRUE (processor.startProcessing());
        }
        content.reset();
    }
}

} // namespace tarnwell

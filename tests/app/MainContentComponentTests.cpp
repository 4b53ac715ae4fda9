#include "app/MainContentComponent.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (MainContentComponent, FirstStartCreatesPresetsBeforeSettingsAndPaintsBlack)
{
    test::TemporaryFolder home;
    test::DiagnosticCapture log;
    MainContentComponent content (home.get());

    EXPECT_EQ (content.getWidth(), 800);
    EXPECT_EQ (content.getHeight(), 400);
    EXPECT_EQ (content.getProcessor().presets.size(), 5);
    EXPECT_TRUE (home.file ("Orlent/Tarnwell/presets.xml").existsAsFile());

    const int created = log.indexOf ("Created dir : " + home.get().getFullPathName().toStdString() + "/Orlent/Tarnwell/");
    const int lastPreset = log.indexOf ("EDM");
    const int settings = log.indexOf ("Loading app settings");
    EXPECT_GE (created, 0);
    EXPECT_GT (lastPreset, created);
    EXPECT_GT (settings, lastPreset);

    const auto picture = content.createComponentSnapshot (content.getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (400, 200).getARGB(), 0xFF000000u);
}

TEST (MainContentComponent, QuittingWhileAJobRunsWaitsForIt)
{
    test::TemporaryFolder home;
    const auto file = home.file ("long.wav");
    test::writeAudioFile (file, test::makeTestSignal (2, 44100 * 5, 44100.0), 44100.0);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        auto content = std::make_unique<MainContentComponent> (home.get());
        auto& processor = content->getProcessor();
        processor.setPathToLoad (file.getFullPathName());
        ASSERT_TRUE (processor.startLoad());
        content.reset();
    }
}

} // namespace tarnwell

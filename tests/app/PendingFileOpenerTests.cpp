/*
 * Checks PendingFileOpener over the fixture's processor and scene: a file given while nothing runs
 * opens at once as a drop would, with the same error boxes, while a file given during a job, or
 * while the processing screen is still up, waits and opens afterwards. Of the files given while
 * waiting, only the last one is opened. Tests advance the fixture with tickUntil and inspect the
 * boxes the scripted dialogs recorded.
 */
#include "app/PendingFileOpener.h"
#include "scenes/MainSceneFixture.h"

namespace tarnwell::test
{

class PendingFileOpener_ : public MainSceneFixture
{
protected:
    bool shownAndLoaded (const juce::String& fileName)
    {
        // Loaded alone is not enough: the processor must also be idle and hold this file, and the
        // source view must show its overview.
        return processor.state.load() == ProcessorState::Loaded && !processor.isBusy() &&
               processor.getFileNames().fileName == fileName &&
               scene.getSourceView().getOverviewState() == OverviewState::Shown;
    }

    PendingFileOpener opener{processor, scene};
};

TEST_F (PendingFileOpener_, OpensAtOnceWhenIdleExactlyAsADropWould)
{
    opener.open (writeSource ("song.wav"));
    EXPECT_FALSE (opener.hasWaitingFile());
    ASSERT_TRUE (tickUntil ([this] { return shownAndLoaded ("song.wav"); }));
    EXPECT_TRUE (dialogs.shown.empty());
}

TEST_F (PendingFileOpener_, AFileThatCannotBeOpenedGetsTheBoxOfADroppedOne)
{
    const auto text = home.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    opener.open (text);
    // The text file is refused before any tick, while the broken WAV's box only appears after
    // ticking, once its load has failed.
    ASSERT_EQ (dialogs.shown.size(), 1u);
    EXPECT_EQ (dialogs.shown[0].title, "Drag and drop error");

    const auto broken = home.file ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF but not really"));
    opener.open (broken);
    ASSERT_TRUE (tickUntil ([this] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ (dialogs.shown[1].title, "File not loaded");
    EXPECT_TRUE (dialogs.shown[1].message.contains (broken.getFullPathName()));
}

TEST_F (PendingFileOpener_, AFileGivenWhileAJobRunsOpensWhenItHasEndedAndTheLatestWins)
{
    // Twenty seconds keep the job running while both files are given.
    loadAndShow (writeSource ("song.wav", 2, 44100 * 20));
    const auto first = writeSource ("first.wav");
    const auto latest = writeSource ("latest.wav");

    dialogs.okCancelAnswers.push_back (true);
    press (scene.getProcessButton());
    ASSERT_TRUE (processor.isBusy());
    const auto boxesBefore = dialogs.shown.size();

    opener.open (first);
    opener.open (latest);
    EXPECT_TRUE (opener.hasWaitingFile());
    EXPECT_EQ (processor.getFileNames().fileName, "song.wav");

    ASSERT_TRUE (tickUntil ([this] { return shownAndLoaded ("latest.wav"); }));
    EXPECT_FALSE (opener.hasWaitingFile());
    EXPECT_FALSE (scene.getProcessingScene().isVisible());
    EXPECT_EQ (dialogs.shown.size(), boxesBefore) << "no \"Please wait\" box for a handed-over file";
}

TEST_F (PendingFileOpener_, WaitsUntilTheSceneHasTakenDownTheProcessingScreen)
{
    loadAndShow (writeSource ("song.wav"));
    const auto other = writeSource ("other.wav");

    // The job has ended but the scene's timer has not yet seen it.
    scene.getProcessingScene().setVisible (true);
    // With no job running, the visible screen alone keeps the file waiting through 200 ms of
    // messages.
    opener.open (other);
    pumpMessages (200);
    EXPECT_TRUE (opener.hasWaitingFile());
    EXPECT_EQ (processor.getFileNames().fileName, "song.wav");

    scene.getProcessingScene().setVisible (false);
    ASSERT_TRUE (tickUntil ([this] { return shownAndLoaded ("other.wav"); }));
    EXPECT_FALSE (opener.hasWaitingFile());
}

} // namespace tarnwell::test

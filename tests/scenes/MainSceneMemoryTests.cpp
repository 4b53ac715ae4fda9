// The scene refuses a load or a processing job that would not fit in the
// memory the system has available (set here through AvailableMemory's seam),
// with a box that says what it needs, what there is and what to use instead;
// a job that fits runs as it always did.
#include "common/AvailableMemory.h"
#include "engine/JobMemory.h"
#include "scenes/MainSceneFixture.h"

namespace tarnwell
{
namespace
{
    constexpr int channels = 2;
    constexpr int frames = 22050;
    constexpr juce::int64 samples = (juce::int64) channels * frames;

    void expectMemoryBox (const test::ScriptedDialogs::Shown* shown, const juce::String& job)
    {
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->kind, "message");
        EXPECT_EQ (shown->icon, UserDialogs::Icon::warning);
        EXPECT_EQ (shown->title, "Not enough memory");
        EXPECT_TRUE (shown->message.startsWith (job + " needs about ")) << shown->message;
        EXPECT_TRUE (shown->message.contains (" of memory, and 0.1 MB is available")) << shown->message;
        EXPECT_TRUE (
            shown->message.contains ("tarnwell-master masters files of any length in bounded memory"))
            << shown->message;
    }
} // namespace

class MainSceneMemory : public test::MainSceneFixture
{
};

TEST_F (MainSceneMemory, ALoadThatWouldNotFitIsRefusedWithTheBoxAndOneThatFitsLoads)
{
    const auto file = writeSource ("mix.wav", channels, frames);
    {
        const AvailableMemory::ScopedOverride scarce (JobMemory::forLoad (samples) - 1);
        scene.filesDropped ({file.getFullPathName()}, 300, 90);
        // Nothing started: no load to wait for.
        EXPECT_EQ (processor.state.load(), ProcessorState::Empty);
        EXPECT_FALSE (processor.isBusy());
    }
    ASSERT_EQ (dialogs.shown.size(), 1u);
    EXPECT_EQ (dialogs.shown[0].title, "Not enough memory");

    const AvailableMemory::ScopedOverride enough (JobMemory::forLoad (samples));
    loadAndShow (file);
    EXPECT_EQ (processor.numSamples.load(), frames);
    EXPECT_EQ (dialogs.shown.size(), 1u);
}

TEST_F (MainSceneMemory, TheBoxSaysWhatTheJobNeedsAndWhatIsAvailable)
{
    const auto file = writeSource ("mix.wav", channels, frames);
    const AvailableMemory::ScopedOverride scarce (100'000);
    scene.filesDropped ({file.getFullPathName()}, 300, 90);
    expectMemoryBox (lastShown(), "Loading this file");
}

TEST_F (MainSceneMemory, ProcessingThatWouldNotFitIsRefusedBeforeItsConfirmationAndOneThatFitsRuns)
{
    loadAndShow (writeSource ("mix.wav", channels, frames));
    const auto boxesBefore = dialogs.shown.size();
    const auto needed = JobMemory::forProcessing (samples, 0, false);
    ASSERT_GT (needed, JobMemory::forLoad (samples));
    {
        const AvailableMemory::ScopedOverride scarce (needed - 1);
        press (scene.getProcessButton());
        ASSERT_EQ (dialogs.shown.size(), boxesBefore + 1);
        EXPECT_EQ (lastShown()->title, "Not enough memory");
        EXPECT_EQ (processor.state.load(), ProcessorState::Loaded);
        EXPECT_FALSE (processor.isBusy());
    }
    {
        const AvailableMemory::ScopedOverride scarce (100'000);
        press (scene.getProcessButton());
        expectMemoryBox (lastShown(), "Processing this track");
    }

    const AvailableMemory::ScopedOverride enough (needed);
    processAndShow();
    EXPECT_EQ (lastShown()->kind, "okCancel");
    EXPECT_EQ (lastShown()->title, "Process entire track!");

    // Processing again frees the previous result first, so it needs less.
    // (The state is Processed already: the confirmation shows that the job was let start.)
    const AvailableMemory::ScopedOverride again (JobMemory::forProcessing (samples, 0, true));
    processAndShow();
    EXPECT_EQ (lastShown()->kind, "okCancel");
    EXPECT_EQ (lastShown()->title, "Process entire track!");
}

TEST_F (MainSceneMemory, AssistIsCheckedAsAJobThatKeepsThePreviousResultUntilItsOwnIsMade)
{
    loadAndShow (writeSource ("mix.wav", channels, frames));
    processAndShow();
    OutputSettings settings;
    settings.target = LoudnessTarget::streaming();
    processor.setOutputSettings (settings);
    const auto boxesBefore = dialogs.shown.size();
    const auto b = processor.getProcessedBuffer();

    // What lets PROCESS start again is not enough: ASSIST frees nothing first.
    {
        const AvailableMemory::ScopedOverride scarce (JobMemory::forProcessing (samples, 0, false) - 1);
        ASSERT_LT (JobMemory::forProcessing (samples, 0, true), JobMemory::forProcessing (samples, 0, false));
        press (scene.getAssistButton());
        ASSERT_EQ (dialogs.shown.size(), boxesBefore + 1);
        EXPECT_EQ (lastShown()->title, "Not enough memory");
        EXPECT_TRUE (lastShown()->message.startsWith ("Processing this track needs about "));
        EXPECT_FALSE (processor.isBusy());
        EXPECT_EQ (processor.getProcessedBuffer(), b);
    }

    const AvailableMemory::ScopedOverride enough (JobMemory::forProcessing (samples, 0, false));
    press (scene.getAssistButton());
    EXPECT_EQ (processor.state.load(), ProcessorState::Processing);
    processor.waitUntilIdle();
    ASSERT_TRUE (tickUntil ([this] { return scene.getSaveButton().isEnabled(); }));
    EXPECT_EQ (dialogs.shown.size(), boxesBefore + 1);
    EXPECT_NE (processor.getProcessedBuffer(), b) << "ASSIST made its own B";
}

} // namespace tarnwell

namespace tarnwell
{

TEST_F (MainSceneMemory, ProcessingAgainCountsThePreviousResultItKeepsAndOffersToDropItWhenThatIsWhatWouldFit)
{
    loadAndShow (writeSource ("mix.wav", channels, frames));
    processAndShow();
    const auto b = processor.getProcessedBuffer();
    const auto kept = JobMemory::forProcessing (samples, 0, false);
    const auto dropped = JobMemory::forProcessing (samples, 0, true);
    ASSERT_LT (dropped, kept);

    // Short of what keeping B needs: the box says so and offers to drop it; Cancel keeps everything.
    {
        const AvailableMemory::ScopedOverride scarce (kept - 1);
        dialogs.shown.clear();
        dialogs.okCancelAnswers.push_back (false);
        press (scene.getProcessButton());
        ASSERT_EQ (dialogs.shown.size(), 1u);
        EXPECT_EQ (dialogs.shown[0].kind, "okCancel");
        EXPECT_EQ (dialogs.shown[0].title, "Not enough memory");
        EXPECT_TRUE (dialogs.shown[0].message.contains ("previous master")) << dialogs.shown[0].message;
        EXPECT_FALSE (processor.isBusy());
        EXPECT_EQ (processor.getProcessedBuffer(), b);
        EXPECT_TRUE (scene.getSaveButton().isEnabled());
    }

    // Short even without B: refused as any job that would not fit.
    {
        const AvailableMemory::ScopedOverride scarce (dropped - 1);
        dialogs.shown.clear();
        press (scene.getProcessButton());
        ASSERT_EQ (dialogs.shown.size(), 1u);
        EXPECT_EQ (dialogs.shown[0].kind, "message");
        EXPECT_EQ (dialogs.shown[0].title, "Not enough memory");
        EXPECT_EQ (processor.getProcessedBuffer(), b);
    }

    // OK drops B first, then the job is confirmed and runs.
    {
        const AvailableMemory::ScopedOverride scarce (dropped);
        dialogs.shown.clear();
        dialogs.okCancelAnswers.push_back (true);
        processAndShow();
        ASSERT_EQ (dialogs.shown.size(), 2u);
        EXPECT_EQ (dialogs.shown[0].title, "Not enough memory");
        EXPECT_EQ (dialogs.shown[1].title, "Process entire track!");
        EXPECT_NE (processor.getProcessedBuffer(), b);
    }

    // With room for both, no box but the confirmation.
    const AvailableMemory::ScopedOverride enough (kept);
    dialogs.shown.clear();
    processAndShow();
    ASSERT_EQ (dialogs.shown.size(), 1u);
    EXPECT_EQ (dialogs.shown[0].title, "Process entire track!");
}

} // namespace tarnwell

/*
 * Checks the recipe a Processor keeps for its last finished processing job. The first test starts
 * a job with known parameter positions, preset name and selection, and changes all three before
 * the output stage and the save. It expects the recipe embedded in the saved file to hold the
 * values read when the job started, together with the save settings, the software versions and a
 * fingerprint of the loaded source. The second test expects a cancelled job to leave the recipe of
 * the earlier finished job in place.
 */
#include "audiofiles/EmbeddedRecipe.h"
#include "audiofiles/SourceFingerprint.h"
#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (ProcessorRecipe, TheSavedRecipeIsWhatTheJobReadWhenItStartedWithTheSaveSettings)
{
    const test::DiagnosticCapture quiet;
    const test::TemporaryFolder folder;
    const auto source = folder.file ("song.wav");
    test::writeAudioFile (source, test::makeTestSignal (2, 11025, 44100.0, 0.8f, 3), 44100.0);
    // The mastering parameters are shared state, so the current values are kept and stored back
    // once the save has finished.
    const auto previous = readMasteringParameters();

    Processor processor;
    processor.loadFile (source);
    ParameterValues started{};
    // Gives positions 0.1, 0.17, 0.24 and so on, all different, so a stale or reordered array
    // cannot pass the equality check below.
    for (size_t i = 0; i < started.size(); ++i)
        started[i] = 0.1f + 0.07f * (float) i;
    storeMasteringParameters (started);
    processor.setPresetName ("Started from");
    processor.selectionOnly.store (true);
    processor.selectionStart.store (0.25);
    processor.selectionEnd.store (0.75);
    processor.process();

    // What moves after the job has started is not what made its result.
    storeMasteringParameters (startupParameterValues);
    processor.setPresetName ("Chosen later");
    processor.selectionOnly.store (false);

    OutputSettings settings;
    settings.ceilingDbtp = -2.0;
    settings.format = AudioFileFormat::aiff;
    settings.bitsPerSample = 16;
    processor.setOutputSettings (settings);
    // The output stage has to finish before startSave is called, which is why there is a wait
    // between the two.
    processor.startOutputStage();
    processor.waitUntilIdle();
    const auto saved = folder.file ("song.master.aif");
    ASSERT_TRUE (processor.startSave (saved, settings));
    processor.waitUntilIdle();
    // Restores the shared parameters before the assertions, because a failing ASSERT returns from
    // the test and would otherwise leave them changed for later tests.
    storeMasteringParameters (previous);
    ASSERT_TRUE (processor.getLastSaveResult().wasOk()) << processor.getLastSaveResult().getErrorMessage();

    std::optional<Recipe> recipe;
    ASSERT_TRUE (EmbeddedRecipe::read (saved, recipe).wasOk());
    ASSERT_TRUE (recipe.has_value());
    EXPECT_EQ (recipe->positions, started);
    EXPECT_EQ (recipe->presetName, "Started from");
    ASSERT_TRUE (recipe->selection.has_value());
    EXPECT_EQ (recipe->selection->start, 0.25);
    EXPECT_EQ (recipe->selection->end, 0.75);
    // The saved settings are a -2 dBTP ceiling, AIFF and 16 bits, exactly as passed to startSave.
    EXPECT_TRUE (recipe->output == settings);
    EXPECT_TRUE (recipe->software == SoftwareVersions::current());

    EXPECT_EQ (recipe->source.fileName, "song.wav");
    EXPECT_EQ (recipe->source.length, 11025);
    EXPECT_EQ (recipe->source.sampleRate, 44100.0);
    EXPECT_EQ (recipe->source.channels, 2);
    // The fingerprint is recomputed from the processor's own source buffer with a fresh
    // JobProgress.
    EXPECT_EQ (recipe->source.sha256, SourceFingerprint::of (*processor.getSourceBuffer(), JobProgress()));
}

TEST (ProcessorRecipe, ACancelledJobKeepsThePreviousRecipe)
{
    const test::DiagnosticCapture quiet;
    const test::TemporaryFolder folder;
    const auto source = folder.file ("song.wav");
    test::writeAudioFile (source, test::makeTestSignal (1, 4410, 44100.0), 44100.0);

    Processor processor;
    processor.loadFile (source);
    // A freshly loaded file has no recipe until a job finishes.
    EXPECT_FALSE (processor.getRecipe ({}).has_value());
    processor.process();
    const auto made = processor.getRecipe ({});
    ASSERT_TRUE (made.has_value());

    auto other = made->positions;
    // Mirrors bodyGain about 1, so a value of 0.3 becomes 0.7; the positions differ unless
    // bodyGain was exactly 0.5.
    other[(size_t) ParameterIndex::bodyGain] = 1.0f - other[(size_t) ParameterIndex::bodyGain];
    storeMasteringParameters (other);
    // The cancel is requested before process() runs, so this second job ends cancelled.
    processor.progress.requestCancel();
    processor.process();
    storeMasteringParameters (startupParameterValues);
    EXPECT_TRUE (processor.wasLastJobCancelled());
    ASSERT_TRUE (processor.getRecipe ({}).has_value());
    EXPECT_EQ (processor.getRecipe ({})->positions, made->positions);
    // The state stays Processed, from the earlier finished job.
    EXPECT_EQ (processor.state.load(), ProcessorState::Processed);
}

} // namespace tarnwell

// The reference (R) sits in a slot of its own: loading or clearing it leaves
// the source, the result and a running job alone, a new source keeps it at the
// new source's rate, and references of any shape give a sound result or a
// clear message that keeps the previous one.

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalyser.h"
#include "engine/ProcessorFixture.h"
#include "outputstage/SampleRateConverter.h"
#include "support/CommandLineTools.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    using test::ProcessorFixture;

    // Writes the test signal at the given rate with fixed level and further arguments, so the
    // reference files differ only in channels, length, rate and name.
    juce::File writeReference (ProcessorFixture& fixture, int channels, int samples, double rate,
                               const juce::String& name = "reference.wav")
    {
        return fixture.writeFile (name, test::makeTestSignal (channels, samples, rate, 0.5f, 7), rate);
    }

    TEST (ProcessorReference, LoadingAndClearingLeaveSourceResultAndARunningJobAlone)
    {
        // A second fixture processes the same signal with no reference at all; its result is the
        // set of bits the other run must match.
        ProcessorFixture plain;
        plain.loadSignal (2.0);
        plain.process();

        ProcessorFixture fixture;
        fixture.loadSignal (2.0);
        const auto reference = writeReference (fixture, 2, 88200, 48000.0);
        // The source shared pointer is kept so its identity can be checked after the job.
        const auto source = fixture.processor.getSourceBuffer();

        // A reference loaded and cleared while the job runs.
        fixture.processor.progress.onStageText = [&, done = false] (const juce::String&) mutable
        {
            if (std::exchange (done, true))
                return;
            fixture.processor.loadReference (reference);
            fixture.processor.waitForReference();
            fixture.processor.clearReference();
            fixture.processor.loadReference (reference);
        };
        fixture.process();
        fixture.processor.progress.onStageText = nullptr;
        // The second load started inside the callback may still be running after the job has
        // ended.
        fixture.processor.waitForReference();

        EXPECT_EQ (fixture.processor.getSourceBuffer(), source);
        // Bit-for-bit equality with the plain run shows that loading and clearing a reference
        // during the job changed nothing in the processing.
        EXPECT_TRUE (
            test::sameBits (*fixture.processor.getProcessedBuffer(), *plain.processor.getProcessedBuffer()));
        // The load made last inside the callback is the reference that remains.
        ASSERT_NE (fixture.processor.getReference(), nullptr);

        // And once the job is done: A and B stay the very buffers they were.
        const auto result = fixture.processor.getProcessedBuffer();
        fixture.processor.clearReference();
        EXPECT_EQ (fixture.processor.getReference(), nullptr);
        fixture.loadReference (reference);
        EXPECT_EQ (fixture.processor.getSourceBuffer(), source);
        EXPECT_EQ (fixture.processor.getProcessedBuffer(), result);
        // A reference change after the job leaves the state at Processed.
        EXPECT_EQ (fixture.processor.state.load(), ProcessorState::Processed);
    }

    // The reference is one second at 48 kHz (48000 samples). Played against a 44.1 kHz source it
    // has 44100 samples, and against a 96 kHz source it has 96000.
    TEST (ProcessorReference, ANewSourceKeepsTheReferenceConvertedToItsRate)
    {
        ProcessorFixture fixture;
        fixture.loadSignal (1.0, 44100.0);
        const auto file = writeReference (fixture, 2, 48000, 48000.0);
        fixture.loadReference (file);
        const auto first = fixture.processor.getReference();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->playbackRate, 44100.0);
        EXPECT_EQ (first->playback->getNumSamples(), 44100);

        // Loading a new source at 96 kHz has to keep the same reference file and only convert it
        // again.
        fixture.loadSignal (1.0, 96000.0, 2);
        // The reconversion for the new rate may still be running when the load returns.
        fixture.processor.waitForReference();
        const auto kept = fixture.processor.getReference();
        ASSERT_NE (kept, nullptr);
        EXPECT_EQ (kept->names.fullPath, file.getFullPathName());
        EXPECT_EQ (kept->playbackRate, 96000.0);
        EXPECT_EQ (kept->playback->getNumSamples(), 96000);

        // The player's audio is libsoxr's conversion of the file, and the
        // analysis stays that of the file at its own rate.
        const auto expected = SampleRateConverter::convert (*kept->audio, 48000.0, 96000.0);
        ASSERT_TRUE (expected.has_value());
        // sameBits needs exact equality, so the player must be a single conversion of the file's
        // own audio to 96 kHz, not a further conversion of the 44.1 kHz playback.
        EXPECT_TRUE (test::sameBits (*kept->playback, *expected));
        // The analysis stays at the file's 48 kHz and its balance equals the first load's, so it
        // is not redone when the source rate changes.
        EXPECT_EQ (kept->analysis.sampleRate, 48000.0);
        EXPECT_EQ (kept->analysis.balanceDb, first->analysis.balanceDb);
    }

    // One reference shape. silent clears the generated signal, and hasBalance is whether its
    // analysis is expected to have a tonal balance, which in turn decides whether a
    // result-to-reference distance exists.
    struct ShapeCase
    {
        const char* name;
        int channels;
        int samples;
        double rate;
        bool silent;
        bool hasBalance;
    };

    // gtest uses this overload to name each parameter in its output by the case name.
    void PrintTo (const ShapeCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class ReferenceShapes : public ::testing::TestWithParam<ShapeCase>
    {
    };

    TEST_P (ReferenceShapes, GiveASoundResultPlayedAtTheSourcesRate)
    {
        const auto& c = GetParam();
        ProcessorFixture fixture;
        // The source is one second at the default rate, so every reference here is played at 44100
        // Hz.
        fixture.loadSignal (1.0);
        fixture.process();

        auto audio = test::makeTestSignal (c.channels, c.samples, c.rate, 0.5f, 3);
        // Clearing keeps the shape of the buffer but makes every sample zero.
        if (c.silent)
            audio.clear();
        fixture.loadReference (fixture.writeFile ("shape.wav", audio, c.rate));

        // Even silence and a single sample must load without an error message.
        EXPECT_TRUE (fixture.processor.getReferenceError().isEmpty())
            << fixture.processor.getReferenceError();
        const auto loaded = fixture.processor.getReference();
        ASSERT_NE (loaded, nullptr);
        EXPECT_EQ (loaded->channels, c.channels);
        EXPECT_EQ (loaded->length, c.samples);
        EXPECT_EQ (loaded->analysis.hasBalance(), c.hasBalance);
        EXPECT_EQ (loaded->playbackRate, 44100.0);
        EXPECT_EQ (loaded->playback->getNumChannels(), c.channels);
        // The player's length is whatever the converter gives for this rate pair. For the cases
        // already at 44100 Hz no change of rate is involved.
        EXPECT_EQ (loaded->playback->getNumSamples(),
                   SampleRateConverter::convertedLength (c.samples, c.rate, 44100.0));

        const auto comparison = fixture.processor.getTonalComparison();
        ASSERT_TRUE (comparison.reference.has_value());
        // The reference analysis is present for every shape, but a distance to it only exists when
        // the reference has a balance. Silence and a single sample have none.
        EXPECT_EQ (comparison.resultToReference.has_value(), c.hasBalance);
    }

    INSTANTIATE_TEST_SUITE_P (ProcessorReference, ReferenceShapes,
                              ::testing::Values (ShapeCase{"silence", 2, 44100, 44100.0, true, false},
                                                 ShapeCase{"one sample", 1, 1, 44100.0, false, false},
                                                 ShapeCase{"eight channels", 8, 44100, 44100.0, false, true},
                                                 ShapeCase{"8 kHz", 1, 16000, 8000.0, false, true}));

    TEST (ProcessorReference, AacAndOpusFilesLoadAsSourceAndAsReferenceAtTheirDecodedLength)
    {
        ProcessorFixture fixture;
        const auto wav = writeReference (fixture, 2, 44100, 44100.0, "song.wav");
        // Builds an ffmpeg command that reads the WAV without stdin, reports errors only and
        // overwrites the output. It then appends the codec options and the output path, and runs
        // the command.
        const auto encoded = [&] (const char* name, const juce::StringArray& options)
        {
            const auto file = fixture.home.file (name);
            juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.getFullPathName()};
            command.addArray (options);
            command.add (file.getFullPathName());
            test::runTool (command);
            return file;
        };
        const auto aac = encoded ("song.m4a", {"-c:a", "aac", "-b:a", "192k"});
        const auto opus = encoded ("song.opus", {"-c:a", "libopus", "-b:a", "128k"});

        // Each encoded file is loaded once as source and once as reference. The one-second WAV is
        // expected to decode to 44100 samples as AAC and to 48000 as Opus.
        for (const auto& [source, reference, sourceLength, referenceLength] :
             {std::tuple{aac, opus, 44100, 48000}, std::tuple{opus, aac, 48000, 44100}})
        {
            SCOPED_TRACE (source.getFileName());
            // Loading a new source keeps the reference from the previous round, and the next
            // loadReference replaces it.
            fixture.load (source);
            EXPECT_EQ (fixture.processor.numSamples.load(), sourceLength);
            EXPECT_EQ (fixture.processor.numChannels.load(), 2);

            fixture.loadReference (reference);
            EXPECT_TRUE (fixture.processor.getReferenceError().isEmpty())
                << fixture.processor.getReferenceError();
            const auto loaded = fixture.processor.getReference();
            ASSERT_NE (loaded, nullptr);
            EXPECT_EQ (loaded->names.fullPath, reference.getFullPathName());
            EXPECT_EQ (loaded->length, referenceLength);
            EXPECT_EQ (loaded->channels, 2);
        }
    }

    TEST (ProcessorReference, AnUnreadableReferenceIsReportedAndKeepsThePreviousOne)
    {
        ProcessorFixture fixture;
        fixture.loadSignal (1.0);
        const auto good = writeReference (fixture, 2, 44100, 44100.0);
        fixture.loadReference (good);

        const auto garbage = fixture.home.file ("not audio.wav");
        ASSERT_TRUE (garbage.replaceWithText ("this is not a wave file"));
        const auto missing = fixture.home.file ("missing.flac");

        // Covers both a file whose contents are text and a path that does not exist.
        for (const auto& file : {garbage, missing})
        {
            SCOPED_TRACE (file.getFileName());
            // Even a failed load must raise the comparison revision, so a caller polling it learns
            // of the new error.
            const auto revision = fixture.processor.getComparisonRevision();
            fixture.loadReference (file);
            // The message is a fixed first line followed by the file's full path.
            EXPECT_EQ (fixture.processor.getReferenceError(),
                       "This reference could not be read as audio:\n" + file.getFullPathName());
            EXPECT_GT (fixture.processor.getComparisonRevision(), revision);
            const auto kept = fixture.processor.getReference();
            ASSERT_NE (kept, nullptr);
            EXPECT_EQ (kept->names.fullPath, good.getFullPathName());
        }

        // A successful load clears the earlier error.
        fixture.loadReference (good);
        EXPECT_TRUE (fixture.processor.getReferenceError().isEmpty());
    }

    // Three seconds at 44100 Hz is 132300 samples, so the selection 0.25 to 0.75 covers samples
    // 33075 to 99225. The source and the result are compared over that range.
    TEST (ProcessorReference, ComparesSourceAndResultOverTheProcessedRangeWithTheReference)
    {
        ProcessorFixture fixture;
        fixture.loadSignal (3.0);
        fixture.processSelection (0.25, 0.75);
        // Before any reference has been loaded, the comparison has no reference part.
        EXPECT_FALSE (fixture.processor.getTonalComparison().reference.has_value());

        // The reference is analysed whole and not over the selection, so its balance must equal
        // that of the whole source buffer.
        fixture.loadReference (fixture.home.file ("source1.wav"));
        const auto comparison = fixture.processor.getTonalComparison();

        const auto source = fixture.processor.getSourceBuffer();
        const auto whole = TrackAnalyser::analyse (*source, 44100.0);
        const auto expectedSource = TrackAnalyser::analyse (*source, 44100.0, 33075, 99225);
        const auto expectedResult =
            TrackAnalyser::analyse (*fixture.processor.getProcessedBuffer(), 44100.0, 33075, 99225);
        ASSERT_TRUE (comparison.source.has_value() && comparison.result.has_value());
        ASSERT_TRUE (comparison.reference.has_value());
        EXPECT_EQ (comparison.source->balanceDb, expectedSource->balanceDb);
        EXPECT_EQ (comparison.result->balanceDb, expectedResult->balanceDb);
        EXPECT_EQ (comparison.result->loudness->integratedLufs, expectedResult->loudness->integratedLufs);
        EXPECT_EQ (comparison.reference->balanceDb, whole->balanceDb);

        ASSERT_TRUE (comparison.sourceToReference.has_value() && comparison.resultToReference.has_value());
        EXPECT_EQ (comparison.sourceToReference->rmsDb,
                   TonalDistance::between (expectedSource->balanceDb, whole->balanceDb)->rmsDb);
        EXPECT_EQ (comparison.resultToReference->rmsDb,
                   TonalDistance::between (expectedResult->balanceDb, whole->balanceDb)->rmsDb);
        // Processing must have moved the tonal distance to the reference, otherwise this
        // comparison shows nothing.
        EXPECT_NE (comparison.sourceToReference->rmsDb, comparison.resultToReference->rmsDb);
    }

    TEST (ProcessorReference, ASelectionDraggedAfterProcessingLeavesTheComparedRangeWhereTheJobWorked)
    {
        ProcessorFixture fixture;
        fixture.loadSignal (3.0);
        // The job works on samples 33075 to 99225 of the 132300.
        fixture.processSelection (0.25, 0.75);
        const auto firstB = fixture.processor.getTonalComparison().result;
        ASSERT_TRUE (firstB.has_value());

        // The user drags a new selection, then changes the output settings: the
        // output stage makes B again from the same processing.
        fixture.processor.selectionStart = 0.0;
        fixture.processor.selectionEnd = 0.4;
        OutputSettings settings;
        // The custom -12 LUFS target makes the output stage build a new B from the same
        // processing.
        settings.target = *LoudnessTarget::custom (-12.0);
        fixture.processor.setOutputSettings (settings);
        ASSERT_TRUE (fixture.processor.startOutputStage());
        fixture.processor.waitUntilIdle();
        ASSERT_FALSE (fixture.processor.isDeliverableOutOfDate());

        const auto comparison = fixture.processor.getTonalComparison();
        // The expected range is still 33075 to 99225, where the job worked.
        const auto expectedSource =
            TrackAnalyser::analyse (*fixture.processor.getSourceBuffer(), 44100.0, 33075, 99225);
        const auto expectedResult =
            TrackAnalyser::analyse (*fixture.processor.getProcessedBuffer(), 44100.0, 33075, 99225);
        ASSERT_TRUE (comparison.source.has_value() && comparison.result.has_value());
        EXPECT_EQ (comparison.source->balanceDb, expectedSource->balanceDb);
        EXPECT_EQ (comparison.result->balanceDb, expectedResult->balanceDb);
        EXPECT_EQ (comparison.result->loudness->integratedLufs, expectedResult->loudness->integratedLufs);
        EXPECT_NE (comparison.result->loudness->integratedLufs, firstB->loudness->integratedLufs)
            << "B is the new one";
    }

    TEST (ProcessorReference, ACallerThatShowsNoComparisonIsSparedItsAnalyses)
    {
        ProcessorFixture fixture;
        // Set before the load and the job, so neither does the source or result analyses.
        fixture.processor.comparesResults = false;
        fixture.loadSignal (2.0);
        fixture.process();
        const auto comparison = fixture.processor.getTonalComparison();
        EXPECT_FALSE (comparison.source.has_value());
        EXPECT_FALSE (comparison.result.has_value());
        // The processing itself still runs and produces audio.
        EXPECT_NE (fixture.processor.getProcessedBuffer()->getNumSamples(), 0);
    }

    // One loudness target and the inclusive range, in dB, that the deepest ceiling cut is expected
    // to fall within.
    struct CutCase
    {
        const char* name;
        std::optional<LoudnessTarget> target;
        double lowestCutDb;
        double highestCutDb;
    };

    void PrintTo (const CutCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class CeilingCut : public ::testing::TestWithParam<CutCase>
    {
    };

    TEST_P (CeilingCut, IsTheDeepestCutOfBsCeilingAndFollowsTheOutputStage)
    {
        const auto& c = GetParam();
        ProcessorFixture fixture;
        fixture.loadSignal (2.0);
        fixture.process();
        // Without output settings B is the chain's output: no ceiling acted.
        EXPECT_FALSE (fixture.processor.getTonalComparison().ceilingCutDb.has_value());

        OutputSettings settings;
        // Both cases give a target, so dereferencing the optional is valid here.
        settings.target = *c.target;
        fixture.processor.setOutputSettings (settings);
        const auto revision = fixture.processor.getComparisonRevision();
        ASSERT_TRUE (fixture.processor.startOutputStage());
        fixture.processor.waitUntilIdle();
        // Finishing the output stage must raise the comparison revision so the new cut is noticed.
        EXPECT_GT (fixture.processor.getComparisonRevision(), revision);

        const auto comparison = fixture.processor.getTonalComparison();
        ASSERT_TRUE (comparison.ceilingCutDb.has_value());
        // The quiet broadcast target expects no cut at all (exactly 0 dB). The hot -5 LUFS target
        // expects a cut from 1 to 30 dB.
        EXPECT_GE (*comparison.ceilingCutDb, c.lowestCutDb);
        EXPECT_LE (*comparison.ceilingCutDb, c.highestCutDb);
        // With no selection, B's loudness is that of the whole processed buffer.
        EXPECT_EQ (comparison.result->loudness->integratedLufs,
                   TrackAnalyser::analyse (*fixture.processor.getProcessedBuffer(), 44100.0)
                       ->loudness->integratedLufs);
    }

    INSTANTIATE_TEST_SUITE_P (ProcessorReference, CeilingCut,
                              ::testing::Values (CutCase{"quiet", LoudnessTarget::broadcast(), 0.0, 0.0},
                                                 CutCase{"hot", LoudnessTarget::custom (-5.0), 1.0, 30.0}));
} // namespace
} // namespace tarnwell

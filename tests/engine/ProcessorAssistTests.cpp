// ASSIST as a job of the processor: the positions MasteringAssistant chooses
// for the same mix, reference and settings, then B processed at them as
// PROCESS does; one progress bar that only moves forward; CANCEL and failures
// leave the knobs, B and its recipe as they were.

#include "analysis/TrackAnalyser.h"
#include "assist/MasteringAssistant.h"
#include "engine/ProcessorFixture.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarnwell
{
namespace
{
    using test::ProcessorFixture;

    // Used both to write the reference file and to analyse it in assistantsOwn, so the expected
    // outcome sees the same rate as the processor.
    constexpr double rate = 44100.0;

    bool samePositions (const ParameterValues& a, const ParameterValues& b)
    {
        // Compares raw bytes, so equal means bit-identical floats with no tolerance. It reads
        // a.size() floats from both sides, so b is taken to hold at least as many.
        return std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
    }

    /** A track, a reference with another balance and level, and a B made earlier. */
    struct AssistFixture : ProcessorFixture
    {
        AssistFixture()
        {
            // Writes source1.wav (seed 1, level 0.8) and loads it as the track.
            // IsRefusedWithAReasonWithoutATrackOrAnAim later reuses that file name as a reference.
            loadSignal (3.0);
            // Seed 5 at level 0.3 gives a signal unlike the track's seed 1 at 0.8, so the
            // reference differs in level.
            auto other = test::makeTestSignal (2, 3 * 44100, rate, 0.3f, 5);
            // Works in place, so sample i-1 is already smoothed and this acts as y[i] = 0.5·x[i] +
            // 0.5·y[i-1]. A step from 0 to 1 becomes 0.5, 0.75, 0.875, which darkens the
            // reference's balance.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 1; i < other.getNumSamples(); ++i)
                    other.setSample (ch, i, 0.5f * (other.getSample (ch, i) + other.getSample (ch, i - 1)));
            referenceFile = writeFile ("reference.wav", other, rate);
            // loadReference waits until the reference is read, so ASSIST and assistantsOwn both
            // see it.
            loadReference (referenceFile);
        }

        void assist()
        {
            // A fatal assertion here returns only from this helper. The streamed refusal text says
            // why startAssist declined.
            ASSERT_TRUE (processor.startAssist()) << processor.getAssistRefusal();
            ASSERT_TRUE (waitUntilIdle (ProcessorState::Processed));
        }

        /** What MasteringAssistant itself chooses for the processor's track. */
        AssistOutcome assistantsOwn() const
        {
            const auto source = processor.getSourceBuffer();
            // The reference is analysed afresh from its file rather than taken from the processor.
            const auto analysis = TrackAnalyser::analyse (test::readAudioFile (referenceFile).audio, rate);
            // Takes its selection fields, current knob positions and output settings from the
            // processor at call time. The selection must be set before this call.
            const AssistRequest request{*source,
                                        rate,
                                        processor.selectionOnly.load(),
                                        processor.selectionStart.load(),
                                        processor.selectionEnd.load(),
                                        readMasteringParameters(),
                                        {},
                                        processor.getOutputSettings(),
                                        &*analysis};
            return MasteringAssistant::run (request);
        }

        // Kept so assistantsOwn can read the reference again.
        juce::File referenceFile;
    };

    struct RangeCase
    {
        const char* name;
        // When false, start and end are not meant to restrict anything. The whole-track case
        // passes 0.0 for both.
        bool selectionOnly;
        double start;
        double end;
    };

    // Lets gtest print the case name in failure messages.
    void PrintTo (const RangeCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class AssistRange : public ::testing::TestWithParam<RangeCase>
    {
    };

    TEST_P (AssistRange, ChoosesTheAssistantsPositionsAndProcessesBWithThem)
    {
        const auto& c = GetParam();
        AssistFixture fixture;
        // Set before assistantsOwn, so the expected outcome and ASSIST read the same selection.
        fixture.processor.selectionOnly = c.selectionOnly;
        fixture.processor.selectionStart = c.start;
        fixture.processor.selectionEnd = c.end;
        // Captured before ASSIST, to show afterwards that it left the knobs where they were.
        const auto knobs = readMasteringParameters();
        const auto expected = fixture.assistantsOwn();
        ASSERT_FALSE (expected.failed()) << expected.error;

        fixture.assist();
        const auto outcome = fixture.processor.takeAssistOutcome();
        ASSERT_TRUE (outcome.has_value());
        // The outcome is handed over only once: a second take returns nothing.
        EXPECT_FALSE (fixture.processor.takeAssistOutcome().has_value()) << "handed over once";
        EXPECT_TRUE (samePositions (outcome->positions, expected.positions));
        EXPECT_EQ (outcome->target, expected.target);
        EXPECT_EQ (outcome->source->balanceDb, expected.source->balanceDb);
        EXPECT_TRUE (samePositions (readMasteringParameters(), knobs)) << "the scene sets the knobs";

        // B is what PROCESS makes at those positions with the target aimed at,
        // and stays up to date when the settings take that target.
        const auto recipe = fixture.processor.getRecipe (fixture.processor.getOutputSettings());
        ASSERT_TRUE (recipe.has_value());
        EXPECT_TRUE (samePositions (recipe->positions, expected.positions));
        EXPECT_EQ (fixture.processor.getOutputSettings().target, expected.target);
        // Right after ASSIST, B is up to date with the settings.
        EXPECT_FALSE (fixture.processor.isDeliverableOutOfDate());
        // Setting the very same settings again must not mark B out of date.
        fixture.processor.setOutputSettings (fixture.processor.getOutputSettings());
        EXPECT_FALSE (fixture.processor.isDeliverableOutOfDate());

        // Held so that a PROCESS run at the chosen positions can be compared with it bit for bit.
        const auto assisted = fixture.processor.getProcessedBuffer();
        // Makes the next job use these positions instead of the knobs.
        fixture.processor.setJobParameters (expected.positions);
        fixture.process();
        EXPECT_TRUE (test::sameBits (*assisted, *fixture.processor.getProcessedBuffer()));

        // A second ASSIST from the same knobs chooses the same.
        fixture.processor.setJobParameters (std::nullopt);
        fixture.assist();
        const auto again = fixture.processor.takeAssistOutcome();
        ASSERT_TRUE (again.has_value());
        EXPECT_TRUE (samePositions (again->positions, expected.positions));
    }

    INSTANTIATE_TEST_SUITE_P (ProcessorAssist, AssistRange,
                              ::testing::Values (RangeCase{"whole track", false, 0.0, 0.0},
                                                 RangeCase{"selection", true, 0.3, 0.9}));

    struct CancelCase
    {
        const char* name;
        /** Whether CANCEL comes in the processing after the search. */
        bool whileProcessing;
    };

    void PrintTo (const CancelCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class AssistCancel : public ::testing::TestWithParam<CancelCase>
    {
    };

    TEST_P (AssistCancel, LeavesTheKnobsBItsRecipeAndTheSettingsAsTheyWere)
    {
        AssistFixture fixture;
        // Makes a B and a recipe first, so there is something for a cancelled ASSIST to leave
        // alone.
        fixture.process();
        const auto knobs = readMasteringParameters();
        const auto result = fixture.processor.getProcessedBuffer();
        const auto recipe = fixture.processor.getRecipe ({});
        const auto settings = fixture.processor.getOutputSettings();

        const bool whileProcessing = GetParam().whileProcessing;
        fixture.processor.progress.onStageText = [&] (const juce::String& text)
        {
            // In the search case, cancels at an "Assisting" update once passProgress exceeds 0.3.
            // In the processing case, cancels at the first stage text other than "Assisting".
            const bool searching = text == "Assisting";
            if (searching ? !whileProcessing && fixture.processor.progress.passProgress.load() > 0.3f
                          : whileProcessing)
                fixture.processor.cancelJob();
        };
        ASSERT_TRUE (fixture.processor.startAssist());
        // Waits for Processed, because the earlier B survives the cancel.
        ASSERT_TRUE (fixture.waitUntilIdle (ProcessorState::Processed));

        EXPECT_TRUE (fixture.processor.wasLastJobCancelled());
        EXPECT_FALSE (fixture.processor.takeAssistOutcome().has_value());
        EXPECT_TRUE (samePositions (readMasteringParameters(), knobs));
        // Compares pointers: the very same buffer object is still B.
        EXPECT_EQ (fixture.processor.getProcessedBuffer(), result);
        EXPECT_TRUE (samePositions (fixture.processor.getRecipe ({})->positions, recipe->positions));
        EXPECT_EQ (fixture.processor.getOutputSettings(), settings);
        EXPECT_FALSE (fixture.processor.isDeliverableOutOfDate());
        // The logged message tells which phase the cancel hit.
        EXPECT_GT (fixture.quiet.indexOf (whileProcessing ? "Processing cancelled" : "Assist cancelled"), -1);
    }

    INSTANTIATE_TEST_SUITE_P (ProcessorAssist, AssistCancel,
                              ::testing::Values (CancelCase{"in the search", false},
                                                 CancelCase{"in the processing", true}));

    TEST (ProcessorAssist, OneProgressBarMovesOnlyForwardOverTheSearchAndTheProcessing)
    {
        AssistFixture fixture;
        std::vector<float> totals;
        // Records the overall job progress at each stage update.
        fixture.processor.progress.onStageText = [&] (const juce::String&)
        { totals.push_back (fixture.processor.progress.getJobTotal()); };
        fixture.assist();
        // totals is declared after fixture, so it is destroyed first. Clearing the callback stops
        // any later update from writing into it.
        fixture.processor.progress.onStageText = nullptr;

        ASSERT_GT (totals.size(), 20u);
        EXPECT_EQ (totals.front(), 0.0f);
        EXPECT_EQ (totals.back(), 1.0f);
        for (size_t i = 1; i < totals.size(); ++i)
            EXPECT_GE (totals[i], totals[i - 1]) << "step " << i;

        // The search has the first two thirds of the bar, the processing the rest.
        const auto searchShare = 2.0f / 3.0f;
        // totals under 2/3 count as search. For example, 0.5 is in the search and 0.7 is in the
        // processing.
        const auto inSearch =
            std::count_if (totals.begin(), totals.end(), [&] (float t) { return t < searchShare; });
        EXPECT_GT (inSearch, 10);
        // The cast lets the unsigned size and the signed count be subtracted.
        EXPECT_GT ((long) totals.size() - inSearch, 10);
    }

    TEST (ProcessorAssist, WritesOneSummaryLineBesidesTheProcessingsLines)
    {
        AssistFixture fixture;
        // Lines already logged are skipped, so only ASSIST's lines are compared.
        const auto before = fixture.quiet.lines().size();
        fixture.assist();
        const auto assisted = fixture.quiet.lines();
        const auto outcome = fixture.processor.takeAssistOutcome();
        ASSERT_TRUE (outcome.has_value());

        // PROCESS at the chosen positions must log the same lines that ASSIST logged after its
        // summary.
        fixture.processor.setJobParameters (outcome->positions);
        const auto middle = fixture.quiet.lines().size();
        fixture.process();
        const auto all = fixture.quiet.lines();

        const std::vector<std::string> assistLines (assisted.begin() + (long) before, assisted.end());
        const std::vector<std::string> processLines (all.begin() + (long) middle, all.end());
        // ASSIST logs exactly one line more than PROCESS: its summary.
        ASSERT_EQ (assistLines.size(), processLines.size() + 1);
        // rfind with position 0 is a starts-with test, so the summary comes first.
        EXPECT_EQ (assistLines.front().rfind ("Assist chose lowCut=", 0), 0u) << assistLines.front();
        EXPECT_NE (assistLines.front().find (" trials of the chain"), std::string::npos);
        EXPECT_TRUE (std::equal (processLines.begin(), processLines.end(), assistLines.begin() + 1));
    }

    TEST (ProcessorAssist, AFailureIsReportedAndACancelAfterItReportsNone)
    {
        ProcessorFixture fixture;
        // One second of zeros at 44100 Hz, giving the mix nothing to aim at.
        juce::AudioBuffer<float> silence (2, 44100);
        silence.clear();
        fixture.load (fixture.writeFile ("silence.wav", silence, rate));
        OutputSettings settings;
        // A target avoids the refusal, so the job starts and then fails.
        settings.target = LoudnessTarget::streaming();
        fixture.processor.setOutputSettings (settings);

        ASSERT_TRUE (fixture.processor.startAssist());
        // A failed ASSIST leaves no B, so the state to wait for is Loaded.
        ASSERT_TRUE (fixture.waitUntilIdle (ProcessorState::Loaded));
        EXPECT_FALSE (fixture.processor.wasLastJobCancelled());
        EXPECT_EQ (fixture.processor.getLastJobError(),
                   "The mix holds no sound to aim (silent, or shorter than 0.4 s)");
        EXPECT_FALSE (fixture.processor.takeAssistOutcome().has_value());

        // Cancelled before its search begins, the next ASSIST carries no error of the last.
        fixture.processor.progress.onStageText = [&] (const juce::String&) { fixture.processor.cancelJob(); };
        ASSERT_TRUE (fixture.processor.startAssist());
        ASSERT_TRUE (fixture.waitUntilIdle (ProcessorState::Loaded));
        fixture.processor.progress.onStageText = nullptr;
        EXPECT_TRUE (fixture.processor.wasLastJobCancelled());
        EXPECT_TRUE (fixture.processor.getLastJobError().isEmpty()) << fixture.processor.getLastJobError();
    }

    TEST (ProcessorAssist, IsRefusedWithAReasonWithoutATrackOrAnAim)
    {
        ProcessorFixture fixture;
        // With no track loaded, the refusal names the track first.
        EXPECT_EQ (fixture.processor.getAssistRefusal(), "ASSIST needs a track: load one first");
        EXPECT_FALSE (fixture.processor.startAssist());

        fixture.loadSignal (1.0);
        EXPECT_EQ (fixture.processor.getAssistRefusal(),
                   "ASSIST needs a loudness target: choose one, or load a reference");
        EXPECT_FALSE (fixture.processor.startAssist());
        // A refused ASSIST starts no job and leaves the state unchanged.
        EXPECT_EQ (fixture.processor.state.load(), ProcessorState::Loaded);
        EXPECT_FALSE (fixture.processor.isBusy());

        OutputSettings settings;
        settings.target = LoudnessTarget::streaming();
        fixture.processor.setOutputSettings (settings);
        EXPECT_TRUE (fixture.processor.getAssistRefusal().isEmpty());

        // Clearing the target and then loading a reference also removes the refusal: either kind
        // of aim suffices.
        fixture.processor.setOutputSettings ({});
        fixture.loadReference (fixture.home.file ("source1.wav"));
        EXPECT_TRUE (fixture.processor.getAssistRefusal().isEmpty());
    }
} // namespace
} // namespace tarnwell

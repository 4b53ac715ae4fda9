// The progress of one file's run in tarnwell-master: its phases with and
// without ASSIST's search and the report's read-back, their shares of the
// total, the text of each, and a total that only moves forward and reaches 1
// only when the run is finished.
#include "RunProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell
{
namespace
{
    using Phase = RunProgress::Phase;

    // One run's case: the settings given to RunProgress, the phases walked in order, the texts
    // onPhaseText must announce, and the pass counts from which the expected shares are worked
    // out.
    struct RunCase
    {
        const char* what;
        // These two flags go to the RunProgress constructor as the first two settings, beside the
        // output name "out.wav" that shows up in the writing phase's text.
        bool assists;
        bool readsBack;
        // The order in which the tests begin the phases; processing is driven through a
        // JobProgress rather than through fraction().
        std::vector<Phase> phases;
        // Processing is missing from these texts because its job names its own stages, so only the
        // run's own phases reach onPhaseText.
        juce::StringArray namedPhases;
        /** Passes over the track before the processing, and in all. */
        int passesBefore;
        // The sum of the passes of every phase in this run. For example, plain is load 1 +
        // processing 20 + output stage 2 + write 1 = 24, and ASSIST's 40 and the read-back's 3
        // raise it to 64, 27 or 67.
        int allPasses;
    };

    /** Of the phases' passes: processing 20, output stage 2. */
    constexpr int processingPasses = 20;
    // Used only to locate the write's start: passesBefore + 20 + 2.
    constexpr int outputStagePasses = 2;

    // Lets gtest print a failing case by its name instead of dumping the struct's bytes.
    void PrintTo (const RunCase& c, std::ostream* os)
    {
        *os << c.what;
    }

    /** Walks a run through its phases, each from none of its work to all of it,
        and holds the total and the text at every step. */
    class RunWalk final
    {
    public:
        // Holds a reference only, so the run must outlive the walk.
        explicit RunWalk (RunProgress& r)
            : run (r)
        {
        }

        // Every step must keep the total at or above the previous step and strictly under 1,
        // because finish() has not been called yet. The first call compares against 0.
        void check (const juce::String& text)
        {
            const float total = run.getTotal();
            EXPECT_GE (total, last) << "went back at " << text;
            EXPECT_LT (total, 1.0f) << "reached the end at " << text;
            EXPECT_EQ (run.getText(), text);
            last = total;
        }

        // Drives a four-stage job, checking the total at each stage's start and halfway through.
        // The run's text follows the job's stage text rather than its own phase name.
        void throughProcessing (JobProgress& job)
        {
            run.beginProcessing (job);
            // Checked before the job is reset: until the job has stages, the run itself reads
            // "Processing".
            check ("Processing");
            job.resetForJob (4);
            // A stage text set outside any stage replaces the text without counting a stage.
            job.setStageText ("Starting processing");
            check ("Starting processing");
            for (int stage = 0; stage < 4; ++stage)
            {
                const auto text = "Stage " + juce::String (stage);
                job.beginStage (text);
                check (text);
                job.stageProgress.store (0.5f);
                check (text);
            }
            // Finishing the last stage completes the whole job. The text stays "Stage 3" and the
            // total must still stay below 1.
            job.stageProgress.store (1.0f);
            check ("Stage 3");
        }

        // Takes a non-processing phase from none of its work to all of it. Even the last phase at
        // 1.0 must not take the total to 1.
        void through (Phase phase, const juce::String& text)
        {
            run.begin (phase);
            for (const float done : {0.0f, 0.5f, 1.0f})
            {
                run.fraction (phase).store (done);
                check (text);
            }
        }

    private:
        RunProgress& run;
        float last = 0.0f;
    };

    // The text each run phase is expected to show. Writing names the output file given at
    // construction. Processing yields an empty string because it is walked through the job
    // instead.
    juce::String textOf (Phase phase)
    {
        switch (phase)
        {
            case Phase::loading:
                return "Loading";
            case Phase::assisting:
                return "Assisting";
            case Phase::outputStage:
                return "Output stage";
            case Phase::writing:
                return "Writing out.wav";
            case Phase::readingBack:
                return "Reading back";
            case Phase::processing:
                break;
        }
        return {};
    }
} // namespace

class RunProgressPhases : public ::testing::TestWithParam<RunCase>
{
};

// Walks every phase of the case and collects the announced texts. Only finish() may bring the
// total to exactly 1.
TEST_P (RunProgressPhases, MovesOnlyForwardThroughEachPhaseAndReachesOneOnlyWhenFinished)
{
    const auto& c = GetParam();
    RunProgress run ({c.assists, c.readsBack, "out.wav"});
    juce::StringArray named;
    // Captures named by reference; the vector lives to the end of the test, longer than any call
    // the run makes.
    run.onPhaseText = [&named] (const juce::String& text) { named.add (text); };
    JobProgress job;

    EXPECT_EQ (run.getTotal(), 0.0f);
    // Before begin() is ever called, the run already reads as the load at 0.
    EXPECT_EQ (run.getText(), "Loading") << "a bar drawn before the load names it";

    RunWalk walk (run);
    for (const auto phase : c.phases)
    {
        if (phase == Phase::processing)
            walk.throughProcessing (job);
        else
            walk.through (phase, textOf (phase));
    }
    EXPECT_EQ (named.joinIntoString (", "), c.namedPhases.joinIntoString (", "))
        << "processing names its own stages";

    run.finish();
    EXPECT_EQ (run.getTotal(), 1.0f);
}

TEST_P (RunProgressPhases, EachPhaseTakesItsShareOfTheTotal)
{
    const auto& c = GetParam();
    RunProgress run ({c.assists, c.readsBack, "out.wav"});
    JobProgress job;

    // A phase's expected position is the passes before it divided by the run's total passes. For
    // the plain case, processing starts at 1/24 ≈ 0.042, half the job is (1 + 10)/24 ≈ 0.458, and
    // the write starts at 23/24.
    const auto share = [&c] (int passes) { return (double) passes / c.allPasses; };

    for (const auto phase : c.phases)
    {
        if (phase == Phase::processing)
        {
            run.beginProcessing (job);
            EXPECT_NEAR (run.getTotal(), share (c.passesBefore), 1e-6) << "the processing's start";
            // With one of two stages begun, the test expects half of the processing's 20 passes to
            // count.
            job.resetForJob (2);
            job.beginStage ("Analysing channel 0");
            EXPECT_NEAR (run.getTotal(), share (c.passesBefore + processingPasses / 2), 1e-6)
                << "half the job";
            // Skips the fraction store. The processing phase ends when the next phase begins.
            continue;
        }
        run.begin (phase);
        if (phase == Phase::writing)
        {
            EXPECT_NEAR (run.getTotal(), share (c.passesBefore + processingPasses + outputStagePasses), 1e-6)
                << "the write's start";
        }
        // Completes each phase, so the next begin() starts from that phase's full share.
        run.fraction (phase).store (1.0f);
    }
}

// Shares: load 1, ASSIST's search 40, processing 20, output stage 2, write 1,
// the report's read-back 3 passes over the track.
INSTANTIATE_TEST_SUITE_P (
    Runs, RunProgressPhases,
    ::testing::Values (
        RunCase{"plain",
                false,
                false,
                {Phase::loading, Phase::processing, Phase::outputStage, Phase::writing},
                {"Loading", "Output stage", "Writing out.wav"},
                1,
                24},
        RunCase{"report",
                false,
                true,
                {Phase::loading, Phase::processing, Phase::outputStage, Phase::writing, Phase::readingBack},
                {"Loading", "Output stage", "Writing out.wav", "Reading back"},
                1,
                27},
        RunCase{"assist",
                true,
                false,
                {Phase::loading, Phase::assisting, Phase::processing, Phase::outputStage, Phase::writing},
                {"Loading", "Assisting", "Output stage", "Writing out.wav"},
                41,
                64},
        RunCase{"assist and report",
                true,
                true,
                {Phase::loading, Phase::assisting, Phase::processing, Phase::outputStage, Phase::writing,
                 Phase::readingBack},
                {"Loading", "Assisting", "Output stage", "Writing out.wav", "Reading back"},
                41,
                67}),
    [] (const auto& info)
    {
        // gtest names allow only letters, digits and underscores, so "assist and report" becomes
        // "assist_and_report".
        auto name = juce::String (info.param.what).replace (" ", "_");
        return name.toStdString();
    });

TEST (RunProgress, AJobTotalThatDipsBetweenTwoOfItsStoresDoesNotTakeTheTotalBack)
{
    RunProgress run ({false, false, "out.wav"});
    JobProgress job;
    run.begin (Phase::loading);
    run.beginProcessing (job);
    job.resetForJob (4);

    // A new stage counts itself before it clears the previous stage's fraction.
    job.stagesStarted.store (2);
    // Between the store of 3 stages started and the clearing of the stage's fraction, the job
    // briefly reads as stage 3 at 0.9. The peak is taken at that moment; the clear then lowers the
    // job's own figure.
    job.stageProgress.store (0.9f);
    job.stagesStarted.store (3);
    const float peak = run.getTotal();
    job.stageProgress.store (0.0f);
    // The run holds its highest total, so the job's momentary drop does not show.
    EXPECT_EQ (run.getTotal(), peak);

    // Stage 3 at 0.95 is past the held peak of stage 3 at 0.9, so the total rises again.
    job.stageProgress.store (0.95f);
    EXPECT_GT (run.getTotal(), peak) << "and it moves on once the job passes it";
}

} // namespace tarnwell

// BLEND and the matching EQ in the application's processor: they remake B
// without running the chain, the curve follows the reference and stays once
// the reference is cleared, and a save at another rate takes them too.

#include "engine/ProcessorFixture.h"

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalyser.h"
#include "matching/ShapedNoise.h"
#include "matching/SourceBlend.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell
{
namespace
{
    using test::ProcessorFixture;

    constexpr double rate = 44100.0;
    constexpr int period = 1 << 17;

    double tilt (double hz)
    {
        return 2.0 * std::log2 (std::max (hz, 20.0) / 1000.0);
    }

    /** A mix of pink noise, processed, with no ceiling or target so that B is
        what the stages before the output stage make; and a reference of the
        same noise through a bright tilt. */
    struct MatchingFixture : ProcessorFixture
    {
        MatchingFixture()
        {
            OutputSettings plain;
            plain.ceilingDbtp.reset();
            processor.setOutputSettings (plain);
            load (writeFile ("mix.wav", test::shapedNoise (2, period, rate, 3), rate));
            referenceFile = writeFile ("bright.wav", test::shapedNoise (2, period, rate, 3, tilt), rate);
            process();
        }

        /** Lets the processor remake B as the window does, and waits for it. */
        bool remakeB()
        {
            if (!processor.isDeliverableOutOfDate() || !processor.startOutputStage())
                return false;
            return waitUntilIdle (ProcessorState::Processed) && !processor.isDeliverableOutOfDate();
        }

        double bToReference() const
        {
            const auto b = TrackAnalyser::analyse (*processor.getProcessedBuffer(), rate);
            return TonalDistance::between (b->balanceDb, processor.getReference()->analysis.balanceDb)->rmsDb;
        }

        juce::File referenceFile;
    };

} // namespace

TEST (ProcessorMatching, BlendRemakesBFromTheKeptChainOutputAndBackAtAHundredIsTheFirstB)
{
    MatchingFixture fixture;
    auto& processor = fixture.processor;
    const auto first = processor.getProcessedBuffer();
    const auto firstBits = *first;

    juce::StringArray stages;
    processor.progress.onStageText = [&] (const juce::String& text) { stages.add (text); };
    processor.setMatching ({40.0, 0.0});
    ASSERT_TRUE (fixture.remakeB());
    processor.progress.onStageText = nullptr;
    EXPECT_FALSE (stages.contains ("Normalisation processing"))
        << "the chain ran again: " << stages.joinIntoString (", ");
    // With no output stage to run, the first B is the chain's output, and the
    // new B that output blended with the source.
    auto positions = startupParameterValues;
    positions[ParameterIndex::quality] = 0.0f;
    const MasteringInput job{*processor.getSourceBuffer(), rate, false, 0.0, 0.0, positions};
    const auto blended = SourceBlend::forJob (job).run (job.source, first, 40.0);
    ASSERT_FALSE (blended.failed());
    EXPECT_NE (processor.getProcessedBuffer(), first);
    EXPECT_TRUE (test::sameBits (*processor.getProcessedBuffer(), *blended.audio));

    processor.setMatching ({100.0, 0.0});
    ASSERT_TRUE (fixture.remakeB());
    EXPECT_TRUE (test::sameBits (*processor.getProcessedBuffer(), firstBits));
}

TEST (ProcessorMatching, TheCurveFollowsTheReferenceAndStaysOnceItIsClearedUntilTheNextProcess)
{
    MatchingFixture fixture;
    auto& processor = fixture.processor;
    fixture.loadReference (fixture.referenceFile);
    const auto before = fixture.bToReference();

    // AMOUNT with a reference wants a curve; a new reference wants a new one.
    EXPECT_FALSE (processor.isDeliverableOutOfDate()) << "a reference alone changes nothing";
    processor.setMatching ({100.0, 100.0});
    ASSERT_TRUE (fixture.remakeB());
    EXPECT_FALSE (processor.getMatchCurve().isFlat());
    EXPECT_GT (before, 2.0);
    EXPECT_LT (fixture.bToReference(), 0.5);
    const auto matched = *processor.getProcessedBuffer();

    fixture.loadReference (fixture.referenceFile);
    EXPECT_TRUE (processor.isDeliverableOutOfDate());
    ASSERT_TRUE (fixture.remakeB());
    EXPECT_TRUE (test::sameBits (*processor.getProcessedBuffer(), matched));

    // Cleared, the reference leaves its curve in use, at any AMOUNT.
    processor.clearReference();
    EXPECT_FALSE (processor.isDeliverableOutOfDate());
    const auto curve = processor.getMatchCurve();
    processor.setMatching ({100.0, 50.0});
    ASSERT_TRUE (fixture.remakeB());
    EXPECT_EQ (processor.getMatchCurve(), curve);
    processor.setMatching ({100.0, 100.0});
    ASSERT_TRUE (fixture.remakeB());
    EXPECT_TRUE (test::sameBits (*processor.getProcessedBuffer(), matched));

    // Until the next PROCESS, which has no reference to match.
    fixture.process();
    EXPECT_TRUE (processor.getMatchCurve().isFlat());
}

TEST (ProcessorMatching, ASaveAtAnotherRateConvertsTheMatchedMaster)
{
    MatchingFixture fixture;
    auto& processor = fixture.processor;
    fixture.loadReference (fixture.referenceFile);
    processor.setMatching ({100.0, 100.0});
    ASSERT_TRUE (fixture.remakeB());

    auto settings = processor.getOutputSettings();
    settings.outputRate = 48000.0;
    const auto file = fixture.home.file ("master-48k.wav");
    ASSERT_TRUE (processor.startSave (file, settings));
    ASSERT_TRUE (fixture.waitUntilIdle (ProcessorState::Processed));
    ASSERT_TRUE (processor.getLastSaveResult().wasOk()) << processor.getLastSaveResult().getErrorMessage();

    const auto saved = test::readAudioFile (file);
    ASSERT_EQ (saved.sampleRate, 48000.0);
    const auto analysis = TrackAnalyser::analyse (saved.audio, 48000.0);
    ASSERT_TRUE (analysis.has_value());
    EXPECT_LT (
        TonalDistance::between (analysis->balanceDb, processor.getReference()->analysis.balanceDb)->rmsDb,
        0.6);
}

} // namespace tarnwell

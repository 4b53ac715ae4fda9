// The stages after the chain as a whole: off means the chain's output itself;
// on, the master reaches a reference made from the mix by a smooth curve, the
// curve designed once can be applied again without the reference, and what
// lies outside a selection stays silent.

#include "matching/ReferenceMatching.h"

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalyser.h"
#include "matching/ShapedNoise.h"
#include "passes/LargeBuffers.h"
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tarnwell
{
namespace
{
    constexpr double rate = 44100.0;
    // 2^17 = 131072 samples, about 2.97 s at 44.1 kHz; shapedNoise repeats with this period, so
    // the mix is exactly one period long.
    constexpr int period = 1 << 17;
    // The mix and the reference share this seed, so they differ only by the tilt applied to each
    // bin's amplitude.
    constexpr juce::int64 seed = 5;

    /** A bright tilt: +-6 dB about 1 kHz over the audible range. */
    double tilt (double hz)
    {
        // Two dB per octave about 1 kHz: 8 kHz gives +6 dB and 125 Hz gives -6 dB; below 20 Hz the
        // value is held at the 20 Hz figure.
        return 2.0 * std::log2 (std::max (hz, 20.0) / 1000.0);
    }

    struct Fixture
    {
        juce::AudioBuffer<float> mix = test::shapedNoise (2, period, rate, seed);
        // analyse returns an optional that is dereferenced unchecked, so building the fixture
        // relies on the tilted noise giving an analysis.
        TrackAnalysis reference =
            *TrackAnalyser::analyse (test::shapedNoise (2, period, rate, seed, tilt), rate);

        MasteringInput job (bool selection = false) const
        {
            return {mix, rate, selection, 0.3, 0.7, startupParameterValues};
        }

        // Runs the whole chain into a fresh silent buffer of the mix's size and hands it back
        // shared; an empty result from run is read as success.
        AudioBufferPtr chainOutput (const MasteringInput& input) const
        {
            test::DiagnosticCapture quiet;
            JobProgress progress;
            auto output = std::make_shared<juce::AudioBuffer<float>> (test::silence (2, mix.getNumSamples()));
            EXPECT_TRUE (MasteringJob (input, progress).run (*output).isEmpty());
            return output;
        }
    };

    const Fixture& fixture()
    {
        // Built on the first call and shared by every test in this file, which only read it
        // through const references.
        static const Fixture shared;
        return shared;
    }

    // Lower is closer; the figure is TonalDistance's rmsDb between the two balanceDb curves.
    double distanceToReference (const juce::AudioBuffer<float>& audio, const TrackAnalysis& reference)
    {
        const auto analysis = TrackAnalyser::analyse (audio, rate);
        EXPECT_TRUE (analysis.has_value());
        return TonalDistance::between (analysis->balanceDb, reference.balanceDb)->rmsDb;
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        // memcmp compares bit patterns, so 0.0f and -0.0f count as different here, unlike with ==.
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch),
                             sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
} // namespace

TEST (ReferenceMatching, NeitherStageRunsWhileBlendIsWholeAndNoCurveIsApplied)
{
    const auto& f = fixture();
    const auto job = f.job();
    const auto output = f.chainOutput (job);
    // Every gain is set to 3.0, a curve that is not flat, so the second case has a real kept curve
    // yet must still leave the output.
    MatchCurve::Gains gains{};
    gains.fill (3.0);
    const MatchCurve bright (gains);

    struct Case
    {
        const char* what;
        ReferenceMatching::Settings settings;
        const TrackAnalysis* reference;
        MatchCurve kept;
    };
    // Settings are {blend, amount}: blend 100 is the whole chain output and amount 0 applies
    // nothing.
    const Case cases[] = {{"both off", {100.0, 0.0}, nullptr, {}},
                          {"a reference at no amount", {100.0, 0.0}, &f.reference, bright},
                          {"an amount of a flat curve", {100.0, 50.0}, nullptr, {}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // leavesOutput sees no reference, so a case with one may disagree with it; run must still
        // hand back the output untouched.
        EXPECT_TRUE (ReferenceMatching::leavesOutput (c.settings, c.kept) || c.reference != nullptr);
        const auto result = ReferenceMatching::run (job, output, c.settings, c.reference, c.kept);
        ASSERT_FALSE (result.failed()) << result.error;
        // Pointer equality: run returns the very buffer it was given, not a copy.
        EXPECT_EQ (result.audio, output);
        EXPECT_FALSE (result.design.has_value());
    }
    // Blend 99, or any amount with a non-flat curve, makes a stage run; the threshold is exactly
    // 100.
    EXPECT_FALSE (ReferenceMatching::leavesOutput ({99.0, 0.0}, {}));
    EXPECT_FALSE (ReferenceMatching::leavesOutput ({100.0, 1.0}, bright));
}

TEST (ReferenceMatching, TheMasterReachesAReferenceMadeFromTheMixByASmoothCurve)
{
    const auto& f = fixture();
    const auto job = f.job();
    const auto output = f.chainOutput (job);
    // Kept to prove below that run never writes into the chain's output.
    const auto untouched = LargeBuffers::copyOf (*output);
    const auto before = distanceToReference (*output, f.reference);

    for (const double blend : {100.0, 60.0})
    {
        SCOPED_TRACE (blend);
        // No kept curve but a reference, so run designs a curve and reports it in result.design.
        const auto result = ReferenceMatching::run (job, output, {blend, 100.0}, &f.reference, {});
        ASSERT_FALSE (result.failed()) << result.error;
        ASSERT_TRUE (result.design.has_value());
        EXPECT_FALSE (result.design->clipping.has_value());
        // Before matching, the tilt must show by more than 2 dB, or getting below 0.5 dB
        // afterwards would prove nothing.
        EXPECT_GT (before, 2.0);
        EXPECT_LT (distanceToReference (*result.audio, f.reference), 0.5);
        EXPECT_TRUE (sameSamples (*output, untouched)) << "the chain's output is only read";
    }
}

TEST (ReferenceMatching, TheCurveDesignedOnceIsAppliedAgainWithoutTheReference)
{
    const auto& f = fixture();
    const auto job = f.job();
    const auto output = f.chainOutput (job);
    const ReferenceMatching::Settings settings{70.0, 60.0};

    const auto designed = ReferenceMatching::run (job, output, settings, &f.reference, {});
    ASSERT_FALSE (designed.failed()) << designed.error;
    ASSERT_TRUE (designed.design.has_value());
    EXPECT_EQ (designed.curve, designed.design->curve);

    const auto kept = ReferenceMatching::run (job, output, settings, nullptr, designed.curve);
    ASSERT_FALSE (kept.failed()) << kept.error;
    EXPECT_FALSE (kept.design.has_value());
    // Applying the kept curve without the reference must give the designed run's audio bit for
    // bit.
    EXPECT_TRUE (sameSamples (*kept.audio, *designed.audio));

    // AMOUNT scales the kept curve: less of it leaves the master further from the reference.
    const auto less = ReferenceMatching::run (job, output, {70.0, 30.0}, nullptr, designed.curve);
    ASSERT_FALSE (less.failed()) << less.error;
    // Half the amount (30 of 60) must leave the master at least 0.5 dB further from the reference
    // than the full amount.
    EXPECT_GT (distanceToReference (*less.audio, f.reference),
               distanceToReference (*kept.audio, f.reference) + 0.5);
}

TEST (ReferenceMatching, OutsideASelectionTheMasterStaysSilent)
{
    const auto& f = fixture();
    const auto job = f.job (true);
    const auto output = f.chainOutput (job);
    // The sample range the job works on for a 0.3 to 0.7 selection, taken from MasteringJob
    // itself.
    const auto range = MasteringJob::workedRange (true, 0.3, 0.7, f.mix.getNumSamples());

    const auto result = ReferenceMatching::run (job, output, {50.0, 100.0}, &f.reference, {});
    ASSERT_FALSE (result.failed()) << result.error;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* samples = result.audio->getReadPointer (ch);
        for (int i = 0; i < f.mix.getNumSamples(); ++i)
            if (!range.contains (i))
            {
                // ASSERT stops the test at the first non-zero sample instead of reporting every
                // one.
                ASSERT_EQ (samples[i], 0.0f) << "channel " << ch << ", sample " << i;
            }
        // Inside the range the audio must be audible, above 0.01 RMS, so the silence outside is
        // not just an empty result.
        EXPECT_GT (result.audio->getRMSLevel (ch, range.getStart(), range.getLength()), 0.01f);
    }
}

TEST (ReferenceMatching, StopsWhenAsked)
{
    const auto& f = fixture();
    const auto job = f.job();
    const auto output = f.chainOutput (job);
    // The flag is set before the call, so run must give up: error "cancelled" and no audio.
    const std::atomic<bool> stop{true};
    const auto result = ReferenceMatching::run (job, output, {100.0, 100.0}, &f.reference, {}, &stop);
    EXPECT_EQ (result.error, "cancelled");
    EXPECT_EQ (result.audio, nullptr);
}

} // namespace tarnwell

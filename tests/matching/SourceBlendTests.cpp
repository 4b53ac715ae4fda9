/*
 * Checks the stage that mixes the chain's output with a gain-matched, high-passed and shifted copy
 * of the source: at blend w the result is w times the output plus 1 - w times the gain-matched
 * share. masterOf runs the chain, plainShare rebuilds the share sample by sample with the chain's
 * own FIR high-pass, and lufsOver measures a range so that the expected gain can be recomputed
 * independently. The parameterised rule compares every sample exactly; the other tests check
 * alignment and loudness at 0 %, the pass-through at 100 %, crest factor, low-end removal, thread
 * independence, silent and short inputs, cancellation and a mismatched output.
 */
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"
#include "support/TestFiles.h"

#include "chain/FirFilter.h"
#include "chain/MasteringJob.h"
#include "matching/SourceBlend.h"
#include "outputstage/LoudnessMeasurement.h"
#include "passes/ChannelPasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace tarnwell
{
namespace
{
    constexpr double rate = 44100.0;

    /** How many samples earlier than the bands the chain's output comes out: its
        four look-ahead stages each leave it one sample earlier. */
    constexpr int finishingLead = 4;

    /** The chain's output for source over the whole track or a selection. */
    AudioBufferPtr masterOf (const MasteringInput& input)
    {
        test::DiagnosticCapture quiet;
        JobProgress progress;
        auto output = std::make_shared<juce::AudioBuffer<float>> (
            test::silence (input.source.getNumChannels(), input.source.getNumSamples()));
        // An empty string from run is taken as success; the chain writes into the silent buffer of
        // the source's shape.
        EXPECT_TRUE (MasteringJob (input, progress).run (*output).isEmpty());
        return output;
    }

    /** Tones under loud, short clicks: transients for the limiters to flatten. */
    juce::AudioBuffer<float> clicksOverTones (int samples)
    {
        auto mix = test::makeTestSignal (2, samples, rate, 0.15f);
        // Clicks start at sample 2000 and repeat every 11025 samples (0.25 s at 44.1 kHz), 400
        // samples each, decaying by a factor e every 60 samples, the channels one radian apart in
        // phase; the loop stops before a click would pass the end.
        for (int click = 2000; click + 400 < samples; click += 11025)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 400; ++i)
                    mix.addSample (ch, click + i,
                                   0.8f * std::exp (-(float) i / 60.0f) *
                                       std::sin (0.9f * (float) i + (float) ch));
        return mix;
    }

    /** Compressed and limited hard: the loudest, densest settings. MONO BASS FREQ
        is 0, so that the source's share is the high-passed source alone. */
    ParameterValues squashed()
    {
        // Later tests copy these positions and change single ones through ParameterIndex.
        return {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 0.45f, 0.0f, 0.0f};
    }

    /** The source's share worked out plainly: the chain's high-pass fed with the
        range's samples one at a time, its output for sample m + K put at band
        sample m, for start <= m < end - K, and band sample m at output sample
        m - finishingLead; zeros elsewhere. */
    juce::AudioBuffer<float> plainShare (const juce::AudioBuffer<float>& source, int start, int end, int taps,
                                         double lowCutHz)
    {
        // Zeros stay wherever the loop below does not write: outside the range and in its last K +
        // 4 samples.
        auto share = test::silence (source.getNumChannels(), source.getNumSamples());
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
        {
            // A fresh filter per channel, so no state carries from one channel to the next, and it
            // sees only the range's samples.
            FirFilter highPass (taps, rate, lowCutHz);
            for (int i = start; i < end; ++i)
            {
                const double y = highPass.doSample (source.getSample (ch, i));
                // Example with start 0 and K 65: input 69 gives band 4 and output sample 0; the
                // last input, end - 1, lands at end - 70, so the final K + 4 samples stay zero.
                const int band = i - taps;
                if (band >= start && band - finishingLead >= start)
                    share.setSample (ch, band - finishingLead, (float) y);
            }
        }
        return share;
    }

    double lufsOver (const juce::AudioBuffer<float>& audio, int start, int end)
    {
        // The range is copied into its own buffer so that the meter sees only those samples.
        juce::AudioBuffer<float> part (audio.getNumChannels(), end - start);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, audio, ch, start, end - start);
        const auto figures = LoudnessMeasurement::measure (part, rate);
        EXPECT_TRUE (figures.has_value());
        // A missing measurement fails the expectation and gives 0 so that the caller can go on.
        return figures.has_value() ? figures->integratedLufs : 0.0;
    }

    struct RuleCase
    {
        const char* name;
        bool selection;
        double blendPercent;
    };

    // Names the case in gtest's failure messages instead of printing its bytes.
    void PrintTo (const RuleCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class BlendRule : public ::testing::TestWithParam<RuleCase>
    {
    };

    TEST_P (BlendRule, IsTheOutputAndTheAlignedGainMatchedSourceWithSilenceWhereTheSourceHasNoCounterpart)
    {
        const auto& c = GetParam();
        const int n = 50000;
        const auto source = test::makeTestSignal (2, n, rate, 0.7f, 3);
        const MasteringInput input{source, rate, c.selection, 0.2, 0.7, squashed()};
        const auto output = masterOf (input);
        const auto settings = MasteringSettings::fromParameters (input.parameters);
        const int k = settings.taps;
        // With n 50000 a selection covers samples 10000 to 34999, the whole track 0 to 49999.
        const int start = c.selection ? (int) (0.2 * n) : 0;
        const int end = c.selection ? (int) (0.7 * n) : n;

        // forJob builds the stage from the job; run takes the raw source and the chain's output.
        const auto result = SourceBlend::forJob (input).run (source, output, c.blendPercent);
        ASSERT_FALSE (result.failed()) << result.error;
        // Below 100 % run makes a new buffer rather than handing back the chain's output.
        ASSERT_NE (result.audio, output);
        const auto& blend = *result.audio;

        const auto share = plainShare (source, start, end, k, settings.lowCutHz);
        // The share is raised to the output's integrated loudness: an output at -10 LUFS and a
        // share at -16 give 10^(6/20), about 2.0.
        const double gain =
            std::pow (10.0, (lufsOver (*output, start, end) - lufsOver (share, start, end)) / 20.0);
        // A relative tolerance of one part in 10^9, so the stage must measure loudness the same
        // way.
        EXPECT_NEAR (result.sourceGain, gain, gain * 1e-9);

        // w weighs the chain: at 40 % the result is 0.4 of the output and 0.6 of the gain-matched
        // share.
        const double w = c.blendPercent / 100.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const double chain = output->getSample (ch, i);
                if (i < start || i >= end)
                    ASSERT_EQ (blend.getSample (ch, i), 0.0f) << "outside the range at " << i;
                else if (i >= end - k - finishingLead)
                    ASSERT_EQ (blend.getSample (ch, i), (float) (w * chain)) << "in the last K at " << i;
                else
                    // The share's samples are the chain filter's own, bit for bit.
                    ASSERT_EQ (blend.getSample (ch, i), (float) (w * chain + ((1.0 - w) * result.sourceGain) *
                                                                                 share.getSample (ch, i)))
                        << "in the range at " << i;
            }
    }

    // Whole track and selection, each at 0 % and at a blend, named by RuleCase::name.
    INSTANTIATE_TEST_SUITE_P (SourceBlend, BlendRule,
                              ::testing::Values (RuleCase{"WholeTrackSourceOnly", false, 0.0},
                                                 RuleCase{"WholeTrackBlended", false, 40.0},
                                                 RuleCase{"SelectionSourceOnly", true, 0.0},
                                                 RuleCase{"SelectionBlended", true, 75.0}),
                              [] (const auto& info) { return std::string (info.param.name); });
} // namespace

TEST (SourceBlend, AtZeroIsTheSourceAlignedWithTheOutputAndAsLoudAsIt)
{
    const int n = 60000;
    const auto source = clicksOverTones (n);
    auto positions = squashed();
    positions[ParameterIndex::lowCut] = 0.0f; // 5 Hz: a high-pass that barely touches these tones
    const MasteringInput input{source, rate, false, 0.0, 0.0, positions};
    const auto output = masterOf (input);
    // K depends on the positions, so it is read from the same ones the job uses.
    const int k = MasteringSettings::fromParameters (positions).taps;

    const auto result = SourceBlend::forJob (input).run (source, output, 0.0);
    ASSERT_FALSE (result.failed()) << result.error;
    const auto& blend = *result.audio;

    // It lines up with the chain's output: their correlation is highest as they are.
    const auto correlation = [&] (int lag)
    {
        // The sums run from 1000 to n - 1000 so that i + lag stays inside the buffer for lags up
        // to 2.
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1000; i < n - 1000; ++i)
                sum += (double) output->getSample (ch, i) * blend.getSample (ch, i + lag);
        return sum;
    };
    // Every shifted lag must correlate less than lag 0, so the peak is where the samples already
    // sit.
    for (const int lag : {-2, -1, 1, 2})
        EXPECT_LT (correlation (lag), correlation (0)) << "lag " << lag;

    // Sample j is source sample j + (K - 1) / 2 + the finishing chain's lead, times the gain.
    const int lead = (k - 1) / 2 + finishingLead;
    // Example: K 129 gives lead 64 + 4 = 68; lead() must report the same figure.
    EXPECT_EQ (SourceBlend::forJob (input).lead(), lead);
    // j stops at n - K - 4, where the blend's share ends, so j + lead stays below n.
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < n - k - finishingLead; ++j)
            worst = std::max (worst, std::abs (blend.getSample (ch, j) -
                                               result.sourceGain * source.getSample (ch, j + lead)));
    // The error must stay below 1 % of the scaled source's peak, since a 5 Hz high-pass leaves
    // these tones almost whole.
    EXPECT_LT (worst, 0.01 * result.sourceGain * source.getMagnitude (0, n));
    // At 0 % the blend is as loud as the chain's output, within 0.01 LU over the whole track.
    EXPECT_NEAR (lufsOver (blend, 0, n), lufsOver (*output, 0, n), 0.01);
}

TEST (SourceBlend, AtAHundredIsTheChainsOutputItselfBitForBit)
{
    const auto source = test::makeTestSignal (2, 20000, rate, 0.7f, 5);
    const MasteringInput input{source, rate, false, 0.0, 0.0, squashed()};
    const auto output = masterOf (input);
    const juce::AudioBuffer<float> before (*output);

    // 100, above 100 and NaN all take the pass-through path.
    for (const double percent : {100.0, 130.0, std::numeric_limits<double>::quiet_NaN()})
    {
        const auto result = SourceBlend::forJob (input).run (source, output, percent);
        EXPECT_FALSE (result.failed());
        // The same shared buffer comes back, and its samples are unchanged.
        EXPECT_EQ (result.audio, output);
        EXPECT_TRUE (test::sameBits (*output, before));
    }
    EXPECT_TRUE (SourceBlend::leavesOutput (100.0));
    // The cut-off is exactly 100: 99.999 already blends.
    EXPECT_FALSE (SourceBlend::leavesOutput (99.999));
}

TEST (SourceBlend, TheCrestFactorRisesAsTheBlendFalls)
{
    // 1.5 s at 44.1 kHz: six clicks, the last at sample 57125.
    const int n = 66150;
    const auto source = clicksOverTones (n);
    const MasteringInput input{source, rate, false, 0.0, 0.0, squashed()};
    const auto output = masterOf (input);
    const int k = MasteringSettings::fromParameters (input.parameters).taps;

    const auto crestDb = [&] (const juce::AudioBuffer<float>& audio)
    {
        double peak = 0.0, squares = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n - k; ++i)
            {
                const double x = audio.getSample (ch, i);
                peak = std::max (peak, std::abs (x));
                squares += x * x;
            }
        return 20.0 * std::log10 (peak / std::sqrt (squares / (2.0 * (n - k))));
    };

    double previous = crestDb (*output);
    for (const double percent : {80.0, 60.0, 40.0, 20.0, 0.0})
    {
        const auto result = SourceBlend::forJob (input).run (source, output, percent);
        ASSERT_FALSE (result.failed()) << result.error;
        const double crest = crestDb (*result.audio);
        // Each 20 % step down must raise the crest by more than 0.1 dB over the step before.
        EXPECT_GT (crest, previous + 0.1) << "at " << percent << " %";
        previous = crest;
    }
    // The source's own transients come back whole at 0 %.
    EXPECT_GT (previous, crestDb (*output) + 3.0);
}

TEST (SourceBlend, TheSourcesShareLosesTheRumbleAndTheLowSideAsTheChainRemovesThem)
{
    // At 8 kHz the chain's 257-tap high-pass at 60 Hz is steep enough to see.
    const double lowRate = 8000.0;
    // Two seconds at 8 kHz.
    const int n = 16000;
    const double pi = 3.14159265358979323846;
    const auto tone = [&] (double hz, int i) { return std::sin (2.0 * pi * hz * i / lowRate); };

    // Mid: 15 Hz (under LOW FREQ CUT), 30 Hz and 1 kHz; side: 30 Hz (under MONO
    // BASS FREQ) and 1.5 kHz.
    juce::AudioBuffer<float> source (2, n);
    for (int i = 0; i < n; ++i)
    {
        // Left is mid + side and right mid - side, so (l + r) / 2 and (l - r) / 2 below recover
        // them.
        const double mid = 0.2 * tone (15.0, i) + 0.2 * tone (30.0, i) + 0.2 * tone (1000.0, i);
        const double side = 0.2 * tone (30.0, i) + 0.2 * tone (1500.0, i);
        source.setSample (0, i, (float) (mid + side));
        source.setSample (1, i, (float) (mid - side));
    }

    ParameterValues positions = squashed();
    positions[ParameterIndex::lowCut] = 1.0f;       // 60 Hz
    positions[ParameterIndex::lowCutStereo] = 1.0f; // 200 Hz
    positions[ParameterIndex::quality] = 1.0f;      // K = 257
    const MasteringInput input{source, lowRate, false, 0.0, 0.0, positions};
    const auto output = masterOf (input);

    // At 0 % the result is the gain-matched share alone.
    const auto result = SourceBlend::forJob (input).run (source, output, 0.0);
    ASSERT_FALSE (result.failed()) << result.error;

    // The amplitude of one tone in the mid or side, over the share's second half
    // (under a Hann window, so that the tones do not leak into each other).
    const auto amplitude = [&] (const juce::AudioBuffer<float>& audio, double hz, bool side)
    {
        // Samples 7000 to 13999: the second half, clear of the share's start.
        const int first = n / 2 - 1000, count = n / 2 - 1000;
        std::complex<double> sum;
        double weights = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / count);
            const double l = audio.getSample (0, first + i), r = audio.getSample (1, first + i);
            sum +=
                w * (side ? (l - r) / 2.0 : (l + r) / 2.0) * std::polar (1.0, -2.0 * pi * hz * i / lowRate);
            weights += w;
        }
        // Dividing by the sum of the Hann weights and doubling gives a sine's own amplitude: a
        // tone of 0.2 reads 0.2.
        return 2.0 * std::abs (sum) / weights;
    };
    const auto dropDb = [&] (double hz, bool side, double againstHz, bool againstSide)
    {
        const auto ratio = [&] (const juce::AudioBuffer<float>& audio)
        { return amplitude (audio, hz, side) / amplitude (audio, againstHz, againstSide); };
        // The drop of one tone relative to another, source against blend; being relative, the
        // source gain cancels.
        return 20.0 * std::log10 (ratio (source) / ratio (*result.audio));
    };

    EXPECT_GT (dropDb (15.0, false, 1000.0, false), 20.0);        // the rumble is gone
    // Measured against the mid at the same 30 Hz, the high-pass acts on both alike, so only the
    // side's own removal counts.
    EXPECT_GT (dropDb (30.0, true, 30.0, false), 25.0);           // so is the low side
    EXPECT_NEAR (dropDb (1500.0, true, 1000.0, false), 0.0, 0.5); // the side above stays
}

TEST (SourceBlend, GivesTheSameBitsOnOneThreadOrTwo)
{
    const auto source = test::makeTestSignal (2, 30000, rate, 0.7f, 9);
    auto positions = squashed();
    positions[ParameterIndex::lowCutStereo] = 0.5f;
    const MasteringInput input{source, rate, false, 0.0, 0.0, positions};
    const auto output = masterOf (input);

    // This run comes before CallingThreadOnly is in scope, the second one while it is; both must
    // give identical bits.
    const auto twoThreads = SourceBlend::forJob (input).run (source, output, 30.0);
    const ChannelPasses::CallingThreadOnly oneThread;
    const auto single = SourceBlend::forJob (input).run (source, output, 30.0);
    ASSERT_FALSE (twoThreads.failed());
    ASSERT_FALSE (single.failed());
    EXPECT_TRUE (test::sameBits (*twoThreads.audio, *single.audio));
}

TEST (SourceBlend, SilenceIsMatchedBySilenceAndAShortRangeByItsMeanSquare)
{
    const auto source = test::makeTestSignal (2, 30000, rate, 0.7f, 11);
    const MasteringInput whole{source, rate, false, 0.0, 0.0, squashed()};
    const auto silent = std::make_shared<juce::AudioBuffer<float>> (test::silence (2, 30000));
    const auto quiet = SourceBlend::forJob (whole).run (source, silent, 0.0);
    ASSERT_FALSE (quiet.failed());
    // A silent output gives a gain of exactly 0 and an all-zero result.
    EXPECT_EQ (quiet.sourceGain, 0.0);
    EXPECT_EQ (quiet.audio->getMagnitude (0, 30000), 0.0f);

    // 0.2 s: too short for a gating block of the loudness meter.
    const MasteringInput shortSelection{source, rate, true, 0.4, 0.4 + 8820.0 / 30000.0, squashed()};
    const auto output = masterOf (shortSelection);
    const auto result = SourceBlend::forJob (shortSelection).run (source, output, 0.0);
    ASSERT_FALSE (result.failed());
    const auto range = MasteringJob::workedRange (true, 0.4, 0.4 + 8820.0 / 30000.0, 30000);
    // Both sums cover the same samples, so their ratio is the ratio of mean squares.
    const auto meanSquare = [&] (const juce::AudioBuffer<float>& audio)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = range.getStart(); i < range.getEnd(); ++i)
                sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
        return sum;
    };
    EXPECT_GT (result.sourceGain, 0.0);
    // A range too short to gate is matched in energy, to within 1e-4.
    EXPECT_NEAR (meanSquare (*result.audio) / meanSquare (*output), 1.0, 1e-4);
}

TEST (SourceBlend, StopsWhenAskedAndRefusesAnOutputOfAnotherShape)
{
    const auto source = test::makeTestSignal (2, 20000, rate, 0.7f, 13);
    const MasteringInput input{source, rate, false, 0.0, 0.0, squashed()};
    const auto output = masterOf (input);

    const std::atomic<bool> stop{true};
    // The stop flag is set before run, so it returns "cancelled" and no audio.
    const auto stopped = SourceBlend::forJob (input).run (source, output, 50.0, &stop);
    EXPECT_EQ (stopped.error, "cancelled");
    EXPECT_EQ (stopped.audio, nullptr);

    const auto shorter = std::make_shared<juce::AudioBuffer<float>> (test::silence (2, 19999));
    // An output one sample shorter than the source must be refused.
    EXPECT_TRUE (SourceBlend::forJob (input).run (source, shorter, 50.0).failed());
}

} // namespace tarnwell

/*
 * Tests the stages of PreProcessingStages. These find the cull value from a level histogram,
 * normalise the input to it, split it through a CrossoverBank into bass, mid and high bands, and
 * realign those bands by the filter length. Each test builds a test::StageFixture from a source
 * and a range, calls one or two stages on its context, and checks the context buffers, the
 * diagnostic lines and the progress values. The helper signals hold one level with alternating
 * sign, sometimes with a few loud samples, so the histogram results can be worked out by hand.
 */
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"

#include "chain/CrossoverBank.h"
#include "chain/FirFilter.h"
#include "chain/PreProcessingStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwell
{
namespace
{
    // Every sample has magnitude value and the sign flips each sample, so the level is constant
    // while the mean is zero.
    juce::AudioBuffer<float> constantSignal (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, i % 2 == 0 ? value : -value);
        return buffer;
    }

    /** 1000 samples at 0.1, of which `loud` are at `level`; the limit is 3 samples. */
    juce::AudioBuffer<float> signalWithLoudSamples (int loud, float level)
    {
        auto buffer = constantSignal (1, 1000, 0.1f);
        // The loud samples sit at 0, 100, 200 and so on, one in each hundred.
        for (int i = 0; i < loud; ++i)
            buffer.setSample (0, i * 100, level);
        return buffer;
    }

    struct CullCase
    {
        const char* name;
        juce::AudioBuffer<float> source;
        float expectedScan;
    };

    // The expected values have the form (2k + 1) / 400 for level bin k = level / 0.005. For
    // example, 0.5 falls in bin 100 and gives 201 / 400 = 0.5025. With 1000 samples the limit is
    // 3: exactly 3 loud samples are culled, which leaves the 0.1 bin (41 / 400), while 4 are too
    // many and give the 0.9 bin (361 / 400). Zero means no usable value.
    TEST (CullValue, Examples)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();

        // A hundred samples spread over both channels become NaN, +inf or -inf; counted as
        // silence, they leave the scan on the 0.5 bin.
        auto withNonNumbers = constantSignal (2, 1000, 0.5f);
        for (int i = 0; i < 100; ++i)
            withNonNumbers.setSample (i % 2, i * 7, i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf));

        const std::vector<CullCase> cases{
            {"silent", constantSignal (2, 1000, 0.0f), 1.0f / 400.0f},
            {"all at 0.5", constantSignal (2, 1000, 0.5f), 201.0f / 400.0f},
            {"as many loud samples as the limit", signalWithLoudSamples (3, 0.9f), 41.0f / 400.0f},
            {"one loud sample more than the limit", signalWithLoudSamples (4, 0.9f), 361.0f / 400.0f},
            {"empty", juce::AudioBuffer<float> (2, 0), 0.0f},
            {"top bin over the limit", signalWithLoudSamples (4, 1.999f), 0.0f},
            {"everything above the histogram", constantSignal (1, 500, 3.0f), 0.0f},
            {"non-numbers count as silence", withNonNumbers, 201.0f / 400.0f},
        };

        for (const auto& c : cases)
            EXPECT_EQ (PreProcessingStages::scanCullValue (c.source), c.expectedScan) << c.name;
    }

    // A scan of zero means no usable value, and usableCullValue swaps it for 2, the top of the
    // histogram; any other value passes through unchanged.
    TEST (CullValue, ZeroIsReplacedByTheTopOfTheHistogram)
    {
        EXPECT_EQ (PreProcessingStages::usableCullValue (0.0f), 2.0f);
        EXPECT_EQ (PreProcessingStages::usableCullValue (0.5025f), 0.5025f);
    }

    // Two channels of 1000 samples give 2000 samples and a limit of 6, and the 0.5 level ends in a
    // cull value of 0.5025. findCullValue also writes "Normalising" and starts one stage.
    TEST (OpticalCompressionStage, WritesTheCountsAndTheCullValue)
    {
        test::DiagnosticCapture capture;
        test::StageFixture fixture (constantSignal (2, 1000, 0.5f), 0, 1000);
        // Cleared so that the count checked below holds only the stage started here.
        fixture.progress.stagesStarted.store (0);

        EXPECT_EQ (PreProcessingStages (*fixture.context).findCullValue(), 0.5025f);
        EXPECT_EQ (capture.lines(),
                   (std::vector<std::string>{"samples to cull : 2000", "cull samples limit : 6",
                                             "Cull value linear : 0.5025", "Normalising"}));
        EXPECT_EQ (fixture.progress.stagesStarted.load(), 1);
        EXPECT_EQ (fixture.progress.getStageText(), "Optical compression processing");
    }

    // The gain is 0.92 divided by the cull value, worked in double and then rounded to float.
    // Magnitudes above the cull value are clipped to it before scaling, so 0.9 and -0.7 both come
    // out at plus or minus 0.5025 times the gain, about 0.92.
    TEST (NormalisationStage, ScalesTheCullValueToNinetyTwoHundredthsAndClipsAboveIt)
    {
        auto source = constantSignal (1, 100, 0.5f);
        source.setSample (0, 10, 0.9f);
        source.setSample (0, 11, -0.7f);
        test::StageFixture fixture (source, 0, 100);
        PreProcessingStages (*fixture.context).normalise (0.5025f);

        const auto gain = (float) (0.92 / (double) 0.5025f);
        EXPECT_FLOAT_EQ (gain, 1.830846f);
        const auto& out = fixture.context->normalisedInput;
        EXPECT_EQ (out.getSample (0, 0), 0.5f * gain);
        EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.915423f);
        EXPECT_EQ (out.getSample (0, 1), -0.5f * gain);
        EXPECT_EQ (out.getSample (0, 10), 0.5025f * gain);
        EXPECT_EQ (out.getSample (0, 11), -0.5025f * gain);
    }

    // Silence scans to 1 / 400, so the gain is 0.92 * 400 = 368, the largest the histogram allows.
    // Zeros must stay zeros, and the check also covers the 147 samples after the end of the track.
    TEST (NormalisationStage, SilenceStaysSilentAtTheLargestGain)
    {
        test::StageFixture fixture (constantSignal (2, 300, 0.0f), 0, 300);
        test::DiagnosticCapture quiet;
        PreProcessingStages stages (*fixture.context);
        const float cull = stages.findCullValue();
        EXPECT_FLOAT_EQ (0.92f / cull, 368.0f);
        stages.normalise (cull);
        EXPECT_EQ (fixture.context->normalisedInput.getMagnitude (0, 300 + 147), 0.0f);
    }

    // NaN and both infinities come out as 0, while their finite neighbours keep the normal gain of
    // 0.92 / 0.5.
    TEST (NormalisationStage, SamplesThatAreNotFiniteBecomeSilence)
    {
        auto source = constantSignal (1, 50, 0.25f);
        source.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
        source.setSample (0, 4, std::numeric_limits<float>::infinity());
        source.setSample (0, 5, -std::numeric_limits<float>::infinity());
        test::StageFixture fixture (source, 0, 50);
        PreProcessingStages (*fixture.context).normalise (0.5f);

        const auto& out = fixture.context->normalisedInput;
        for (int i : {3, 4, 5})
            EXPECT_EQ (out.getSample (0, i), 0.0f) << i;
        EXPECT_EQ (out.getSample (0, 2), 0.25f * (float) (0.92 / 0.5));
    }

    TEST (NormalisationStage, ASelectionUsesTheLevelOfTheWholeTrack)
    {
        // Loud only outside the selection: the selection is scaled by the track's level.
        auto source = constantSignal (1, 1000, 0.1f);
        // Samples 0 to 499 sit at 0.8, far more than the limit of 3, so the cull value comes from
        // the 0.8 bin, 321 / 400, even though the selection from 600 to 700 holds only the 0.1
        // level.
        for (int i = 0; i < 500; ++i)
            source.setSample (0, i, 0.8f);
        test::StageFixture fixture (source, 600, 700);
        test::DiagnosticCapture quiet;
        PreProcessingStages stages (*fixture.context);
        const float cull = stages.findCullValue();
        stages.normalise (cull);

        EXPECT_EQ (cull, 321.0f / 400.0f);
        const auto& out = fixture.context->normalisedInput;
        EXPECT_EQ (out.getSample (0, 650), 0.1f * (float) (0.92 / (double) cull));
        // The samples just outside the selection stay at zero.
        EXPECT_EQ (out.getSample (0, 599), 0.0f);
        EXPECT_EQ (out.getSample (0, 700), 0.0f);
    }

    // With two channels, each channel takes half of the stage progress. After the last sample of
    // channel 1, pass progress is 9999 / 10000 and stage progress is (pass + 1) / 2. workCounter
    // must have counted at least one step per sample on both channels.
    TEST (NormalisationStage, ProgressOfTheSecondChannelRunsFromHalfToWhole)
    {
        test::StageFixture fixture (constantSignal (2, 10000, 0.3f), 0, 10000);
        PreProcessingStages (*fixture.context).normalise (0.3f);
        EXPECT_FLOAT_EQ (fixture.progress.passProgress.load(), 9999.0f / 10000.0f);
        EXPECT_FLOAT_EQ (fixture.progress.stageProgress.load(), (9999.0f / 10000.0f + 1.0f) * 1.0f / 2.0f);
        EXPECT_GE (fixture.progress.workCounter.load(), 20000);
    }

    //==============================================================================
    MasteringSettings centredSettings (int taps, float lowCutHz)
    {
        MasteringSettings s;
        s.taps = taps;
        s.lowCutHz = lowCutHz;
        return s;
    }

    // Splitting and then realigning must give bands whose sum matches a single FirFilter high-pass
    // over the same range, shifted by taps samples. A correlation check confirms that the sum
    // lines up with input sample j + (taps - 1) / 2.
    TEST (BandSplitStages, CentredControlsAddUpToTheHighPassAdvancedByHalfTheFilter)
    {
        const int taps = 57;
        const int n = 2000;
        const int start = 300, end = 1700;
        test::StageFixture fixture (test::silence (1, n), start, end, centredSettings (taps, 15.0f));
        auto& context = *fixture.context;
        const auto input = test::randomSamples (n, 21, 0.9f);
        for (int i = start; i < end; ++i)
            context.normalisedInput.setSample (0, i, input[(size_t) i]);

        test::DiagnosticCapture quiet;
        PreProcessingStages stages (context);
        stages.splitBands (CrossoverBank (taps, 44100.0, 15.0, CrossoverBank::gainsFor (context.settings)));
        stages.realign();

        // The whole bank is a high-pass; the band buffers lead the input by (K - 1) / 2.
        FirFilter highPass (taps, 44100.0, 15.0);
        std::vector<double> filtered ((size_t) n, 0.0);
        // Only the range is fed, so this filter starts from an empty state at the range start.
        for (int i = start; i < end; ++i)
            filtered[(size_t) i] = highPass.doSample (input[(size_t) i]);

        for (int j = start; j < end; ++j)
        {
            const float sum = context.bassBand.getSample (0, j) + context.midBand.getSample (0, j) +
                              context.highBand.getSample (0, j);
            // After realign, the band sum at j must equal high-pass output j + taps. Where j +
            // taps reaches the range end there is no such output, and the sum must be near zero.
            const double expected = j + taps < end ? filtered[(size_t) (j + taps)] : 0.0;
            ASSERT_NEAR (sum, expected, 1e-5) << j;
        }

        // Centred on input sample j + (K - 1) / 2: a pure delay of the high-passed input.
        double correlationAtLead = 0.0, correlationElsewhere = 0.0;
        for (int j = start; j + taps < end; ++j)
        {
            const float sum = context.bassBand.getSample (0, j) + context.midBand.getSample (0, j) +
                              context.highBand.getSample (0, j);
            correlationAtLead += sum * input[(size_t) (j + (taps - 1) / 2)];
            correlationElsewhere += sum * input[(size_t) (j + (taps - 1) / 2 + 1)];
        }
        // The lag of (taps - 1) / 2, which is 28 for 57 taps, must correlate at least ten times
        // more strongly than the next lag.
        EXPECT_GT (correlationAtLead, 10.0 * std::abs (correlationElsewhere));
    }

    TEST (BandSplitStages, WritesALinePerGroupAndChannelAndSplitsEveryChannelOnItsOwn)
    {
        const int n = 1500;
        test::StageFixture stereo (test::silence (2, n), 0, n, centredSettings (57, 20.0f));
        test::StageFixture mono (test::silence (1, n), 0, n, centredSettings (57, 20.0f));
        const auto left = test::randomSamples (n, 31);
        const auto right = test::randomSamples (n, 32);
        for (int i = 0; i < n; ++i)
        {
            stereo.context->normalisedInput.setSample (0, i, left[(size_t) i]);
            stereo.context->normalisedInput.setSample (1, i, right[(size_t) i]);
            mono.context->normalisedInput.setSample (0, i, right[(size_t) i]);
        }

        // Both fixtures use this same bank, so any difference in their bands can only come from
        // the channels.
        CrossoverBank::Gains gains{1.2, 0.9, 1.1, 1.0, 0.8, 1.3, 1.0, 1.0, 1.1, 1.2, 1.4};
        const CrossoverBank bank (57, 44100.0, 20.0, gains);

        test::DiagnosticCapture capture;
        PreProcessingStages (*stereo.context).splitBands (bank);
        EXPECT_EQ (capture.lines(), (std::vector<std::string>{
                                        "Processing bass on channel 0", "Processing bass on channel 1",
                                        "Processing mid on channel 0", "Processing mid on channel 1",
                                        "Processing high on channel 0", "Processing high on channel 1"}));
        // The mono fixture holds the stereo right channel as its only channel, so if every channel
        // is split on its own, stereo channel 1 and mono channel 0 must match byte for byte.
        PreProcessingStages (*mono.context).splitBands (bank);

        // Pointers to members let one loop compare the same band of both contexts.
        for (auto band :
             {&MasteringContext::bassBand, &MasteringContext::midBand, &MasteringContext::highBand})
        {
            const auto& s = (*stereo.context).*band;
            const auto& m = (*mono.context).*band;
            EXPECT_EQ (0,
                       std::memcmp (s.getReadPointer (1), m.getReadPointer (0), (size_t) n * sizeof (float)));
        }
        EXPECT_EQ (stereo.progress.getStageText(), "EQ high bands channel 1");
    }

    TEST (RealignStage, MovesEveryBandBackByTheFilterLengthOverTheWholeBuffer)
    {
        const int taps = 57, n = 400;
        test::StageFixture fixture (test::silence (2, n), 100, 200, centredSettings (taps, 20.0f));
        auto& context = *fixture.context;
        // Every band sample, including the taps extra samples after n, holds its index plus 1000
        // per channel, so each moved value shows where it came from.
        for (auto* band : {&context.bassBand, &context.midBand, &context.highBand})
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n + taps; ++i)
                    band->setSample (ch, i, (float) (i + 1000 * ch));

        // The range is 100 to 200, yet realign moves the whole buffer: sample j takes the value
        // from j + taps for j below n, and the last taps samples are left as they were.
        PreProcessingStages (context).realign();

        for (auto* band : {&context.bassBand, &context.midBand, &context.highBand})
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ (band->getSample (ch, j), (float) (j + taps + 1000 * ch));
                for (int j = n; j < n + taps; ++j)
                    ASSERT_EQ (band->getSample (ch, j), (float) (j + 1000 * ch));
            }
        EXPECT_EQ (fixture.progress.getStageText(), "Re aligning post filter");
    }
} // namespace
} // namespace tarnwell

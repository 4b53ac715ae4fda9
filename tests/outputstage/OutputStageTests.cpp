// The output stage on short generated fixtures: the true-peak ceiling on hard
// material, measured on the written file; transparency below the ceiling;
// loudness targets; the identity when everything is off.

#include "audiofiles/AudioFileExport.h"
#include "outputstage/LoudnessMeasurement.h"
#include "outputstage/LoudnessTargeter.h"
#include "outputstage/OutputStage.h"
#include "outputstage/SampleRateConverter.h"
#include "outputstage/TruePeakLimiter.h"
#include "passes/ChannelPasses.h"
#include "passes/Decibels.h"
#include "passes/TrackLength.h"
#include "support/DspTestSupport.h"
#include "support/OutputTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tarnwell
{
namespace
{
    using test::aliasedSynth;
    using test::aliasedSynthAt;
    using test::clippedDrumLoop;
    using test::fullScaleSquare;
    using test::tenDecibelsOver;
    using test::twoPi;

    constexpr double fixtureSeconds = 0.25;
    constexpr double leadInSeconds = 0.05;

    /** One hard case: fills sample i of channel ch at rate, for i from the end of the lead-in. */
    struct HardCase
    {
        const char* name;
        std::function<double (int ch, int i, double rate)> sample;
    };

    double quarterRateSine (int ch, int i, double)
    {
        // Samples at 45 degrees: sample peak -0.1 dBFS, true peak 3 dB higher.
        const double amplitude = dbToGain (-0.1) * std::sqrt (2.0);
        return (ch % 2 == 0 ? 1.0 : -1.0) * amplitude *
               std::sin (juce::MathConstants<double>::halfPi * i + 0.25 * juce::MathConstants<double>::pi);
    }

    double nearNyquistTone (int ch, int i, double)
    {
        // 0.45 of the rate with a crest an eighth of a sample after a sample:
        // the crests fall between four-times points.
        return std::cos (twoPi * 0.45 * (i - 0.125 - 0.3 * ch));
    }

    double clickInSilence (int ch, int i, double rate)
    {
        return i == (int) (0.1 * rate) + ch ? 1.0 : 0.0;
    }

    const HardCase hardCases[] = {
        {"quarter-rate sine at 45 degrees", quarterRateSine},
        {"tone near 0.45 of the rate", nearNyquistTone},
        {"full-scale square", fullScaleSquare},
        {"clipped drum loop", clippedDrumLoop},
        {"material 10 dB over the ceiling", tenDecibelsOver},
        {"silence with one full-scale click", clickInSilence},
        {"aliased synth driven into a clipper", aliasedSynth},
    };

    /** A quiet lead-in far below any ceiling, then the hard material. */
    juce::AudioBuffer<float> makeFixture (const HardCase& hard, int channels, double rate)
    {
        const int length = (int) (fixtureSeconds * rate);
        const int leadIn = (int) (leadInSeconds * rate);
        juce::AudioBuffer<float> audio (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i,
                                 (float) (i < leadIn ? 0.1 * std::sin (twoPi * 440.0 * i / rate + ch)
                                                     : hard.sample (ch, i - leadIn, rate)));
        return audio;
    }

    /** Runs of three or more equal samples at the file's peak that the stage's
        input did not already have there: what a clamp would leave. */
    int newFlatRunsAtPeak (const juce::AudioBuffer<float>& written, const juce::AudioBuffer<float>& input)
    {
        const auto peak = written.getMagnitude (0, written.getNumSamples());
        int runs = 0;
        for (int ch = 0; ch < written.getNumChannels(); ++ch)
        {
            const auto* w = written.getReadPointer (ch);
            const auto* x = input.getReadPointer (ch);
            for (int i = 2; i < written.getNumSamples(); ++i)
            {
                const bool flat = std::abs (w[i]) == peak && w[i] == w[i - 1] && w[i] == w[i - 2];
                const bool wasFlat = x[i] == x[i - 1] && x[i] == x[i - 2];
                runs += flat && !wasFlat;
            }
        }
        return runs;
    }

    struct RateCase
    {
        double rate;
        double ceilingDbtp;
        int bits;
    };

    const RateCase rateCases[] = {{44100.0, -1.0, 16}, {48000.0, 0.0, 24}, {96000.0, -3.0, 16}};

    juce::AudioBuffer<float> sine (int channels, int length, double frequency, double amplitude, double rate)
    {
        juce::AudioBuffer<float> audio (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i,
                                 (float) (amplitude * std::sin (twoPi * frequency * i / rate + 0.3 * ch)));
        return audio;
    }

    double integratedLufs (const juce::AudioBuffer<float>& audio, double rate)
    {
        return LoudnessMeasurement::measure (audio, rate)->integratedLufs;
    }

    /** Speech-like bursts: band-limited noise in syllables of about 150 ms. */
    juce::AudioBuffer<float> speechLikeBursts (double rate, double level)
    {
        const int length = (int) (0.5 * rate);
        juce::AudioBuffer<float> audio (2, length);
        juce::Random random (42);
        double low = 0.0, lower = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double syllable = std::pow (std::max (0.0, std::sin (twoPi * 3.3 * t)), 2.0);
            // Noise between about 150 Hz and 3 kHz, as in speech, and a voice at 180 Hz.
            const double white = random.nextDouble() * 2.0 - 1.0;
            low = 0.65 * low + 0.35 * white;
            lower = 0.98 * lower + 0.02 * low;
            const double voiced = (low - lower) * 2.0 + 0.4 * std::sin (twoPi * 180.0 * t);
            audio.setSample (0, i, (float) (level * syllable * voiced));
            audio.setSample (1, i, (float) (level * syllable * voiced * 0.9));
        }
        return audio;
    }

    /** A dynamic sequence of tones: loud, soft and middle notes of 100 ms. */
    juce::AudioBuffer<float> toneSequence (double rate, double level)
    {
        const int length = (int) (0.5 * rate);
        const double notes[][2] = {{220.0, 1.0}, {330.0, 0.2}, {440.0, 0.6}, {550.0, 0.1}, {660.0, 0.8}};
        juce::AudioBuffer<float> audio (2, length);
        for (int i = 0; i < length; ++i)
        {
            const auto& note = notes[std::min (4, (int) (i / (0.1 * rate)))];
            const double value = level * note[1] * std::sin (twoPi * note[0] * i / rate);
            audio.setSample (0, i, (float) value);
            audio.setSample (1, i, (float) (0.8 * value));
        }
        return audio;
    }
} // namespace

TEST (OutputStage, HardMaterialStaysUnderTheCeilingInTheWrittenFile)
{
    test::TemporaryFolder folder;

    for (const auto& rateCase : rateCases)
        for (const int channels : {1, 2, 8})
            for (const auto& hard : hardCases)
            {
                SCOPED_TRACE (juce::String (hard.name) + ", " + juce::String (rateCase.rate) + " Hz, " +
                              juce::String (channels) + " channels, ceiling " +
                              juce::String (rateCase.ceilingDbtp));
                const double rate = rateCase.rate;
                const auto input = makeFixture (hard, channels, rate);

                OutputSettings settings;
                settings.ceilingDbtp = rateCase.ceilingDbtp;
                settings.bitsPerSample = rateCase.bits;
                const auto stage = OutputStage::run (input, rate, settings);
                ASSERT_FALSE (stage.failed()) << stage.error;

                const auto file = folder.file ("hard.wav");
                ASSERT_TRUE (AudioFileExport::write (stage.audio, rate, file, settings).wasOk());
                const auto written = test::decode (file, AudioFileFormat::wav);
                ASSERT_TRUE (written.has_value());
                const auto& audio = written->audio;

                const double ceiling = dbToGain (rateCase.ceilingDbtp);
                EXPECT_LE (test::samplePeak (audio), ceiling);
                EXPECT_LE (test::truePeak8x (audio, rate), ceiling);
                EXPECT_LE (test::ebur128TruePeak (audio, rate), ceiling);
                EXPECT_GT (stage.report.deepestReductionDb, 0.0);

                ASSERT_EQ (audio.getNumSamples(), input.getNumSamples());
                ASSERT_EQ (audio.getNumChannels(), channels);
                EXPECT_EQ (test::correlationPeakLag (input, audio, 8), 0);

                const double step = std::ldexp (1.0, 1 - rateCase.bits);
                const double allowed = (settings.dithers() ? 1.5 : 0.5) * step * 1.0001;
                double largest = 0.0;
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < audio.getNumSamples(); ++i)
                        largest = std::max (largest, (double) std::abs (audio.getSample (ch, i) -
                                                                        stage.audio.getSample (ch, i)));
                EXPECT_LE (largest, allowed);

                EXPECT_EQ (newFlatRunsAtPeak (audio, input), 0);

                // The lead-in, far before the first peak, passes sample for sample.
                const int untouched = (int) ((leadInSeconds - 0.01) * rate);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < untouched; ++i)
                        ASSERT_EQ (stage.audio.getSample (ch, i), input.getSample (ch, i))
                            << "channel " << ch << " sample " << i;
            }
}

TEST (OutputStage, ContentUpToHalfTheRateReadsNoHigherOnTheIndependentMetersThanTheLimiterAllows)
{
    // Where reconstructions differ most, libsoxr's very high quality 8x
    // reconstruction and libebur128 may find the written peaks above the
    // level the limiter aims at by no more than the detector's error.
    const double allowed = dbToGain (0.03);
    for (const double rate : {44100.0, 96000.0})
        for (const double root : {110.0, 440.0})
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, root " + juce::String (root) + " Hz");
            // A second of it after the quiet lead-in.
            const int length = (int) (1.0 * rate);
            const int leadIn = (int) (leadInSeconds * rate);
            juce::AudioBuffer<float> input (2, length);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    input.setSample (ch, i,
                                     (float) (i < leadIn ? 0.1 * std::sin (twoPi * 440.0 * i / rate + ch)
                                                         : aliasedSynthAt (ch, i - leadIn, rate, 8.0, root)));

            const auto stage = OutputStage::run (input, rate, OutputSettings{});
            ASSERT_FALSE (stage.failed());
            const double aim = TruePeakLimiter (-1.0, rate).getAimGain();
            EXPECT_LE (test::truePeak8x (stage.audio, rate), aim * allowed);
            EXPECT_LE (test::ebur128TruePeak (stage.audio, rate), aim * allowed);
        }
}

TEST (OutputStage, MaterialBelowTheMarginPassesUnchanged)
{
    for (const double ceiling : {-3.0, -1.0, 0.0})
    {
        SCOPED_TRACE (ceiling);
        // A true peak a little under the level the limiter aims at (the detectors
        // differ by up to 0.2 dB on noise near the top of the band).
        auto input = test::makeTestSignal (2, 22050, 44100.0);
        const double truePeak = test::truePeak8x (input, 44100.0);
        input.applyGain ((float) (dbToGain (ceiling - TruePeakLimiter::marginDb - 0.25) / truePeak));

        OutputSettings settings;
        settings.ceilingDbtp = ceiling;
        const auto stage = OutputStage::run (input, 44100.0, settings);
        ASSERT_FALSE (stage.failed());
        EXPECT_TRUE (test::sameBits (stage.audio, input));
        EXPECT_EQ (stage.report.deepestReductionDb, 0.0);
        EXPECT_EQ (stage.report.shareLimited, 0.0);
    }
}

TEST (OutputStage, ASineHalfADecibelOverTheCeilingKeepsItsShape)
{
    const double rate = 44100.0;
    const int length = (int) (0.5 * rate);
    auto input = sine (2, length, 997.0, dbToGain (-1.0 + 0.5), rate);
    // Faded in and out over 10 ms, so the ends add no transient of their own.
    const int fade = (int) (0.01 * rate);
    for (int ch = 0; ch < 2; ++ch)
    {
        input.applyGainRamp (ch, 0, fade, 0.0f, 1.0f);
        input.applyGainRamp (ch, length - fade, fade, 1.0f, 0.0f);
    }

    const auto stage = OutputStage::run (input, rate, OutputSettings{});
    ASSERT_FALSE (stage.failed());
    EXPECT_LE (stage.report.deepestReductionDb, 0.6);
    EXPECT_GE (stage.report.deepestReductionDb, 0.5);
    EXPECT_LE (test::truePeak8x (stage.audio, rate), dbToGain (-1.0));

    for (int ch = 0; ch < 2; ++ch)
    {
        const int from = (int) (0.1 * rate);
        const int count = (int) (0.3 * rate);
        const auto fit = test::fitTone (stage.audio.getReadPointer (ch, from), count, 997.0, rate);
        const double thdPlusNoiseDb = gainToDb (fit.residualRms / (fit.amplitude / std::sqrt (2.0)));
        EXPECT_LT (thdPlusNoiseDb, -60.0) << "channel " << ch;
    }
}

TEST (OutputStage, ACurveThatActsFromTheFirstSampleHoldsThePeaksAllAlong)
{
    // Loud from the first sample to the last: the curve's smoothing starts
    // inside a reduction, and no stretch of it may sit above what the steady
    // tone's peaks need (at the track's very ends the cut tone peaks lower;
    // the detector's estimates of the crests spread by up to 0.03 dB).
    const double rate = 44100.0;
    const auto input = sine (2, (int) (0.3 * rate), 1000.0, dbToGain (2.0), rate);
    TruePeakLimiter limiter (-1.0, rate);
    ASSERT_TRUE (limiter.analyse (input, nullptr));
    limiter.computeGains (1.0);

    float highestGain = 0.0f;
    for (int i = (int) (0.05 * rate); i < (int) (0.25 * rate); ++i)
        highestGain = std::max (highestGain, limiter.gainAt (i));
    EXPECT_LE ((double) highestGain * limiter.getHighestPeak(), limiter.getAimGain() * dbToGain (0.05));
}

TEST (OutputStage, ATrackThatStartsAndEndsOnLoudMaterialHoldsTheCeilingAsItPlays)
{
    // A player steps from silence into the first sample and out of the last
    // one; a reconstruction rings there, most of all on content near half the
    // rate, before the first sample and after the last.
    struct Case
    {
        const char* what;
        std::function<double (int ch, int i, juce::Random&)> sample;
    };
    const Case cases[] = {
        {"a tone at 0.475 of the rate, 1.6 dB over full scale",
         [] (int ch, int i, juce::Random&) { return 1.2 * std::cos (twoPi * 0.475 * i + 0.3 * ch); }},
        {"alternating samples over full scale with noise", [] (int, int i, juce::Random& random)
         { return (i % 2 == 0 ? 1.1 : -1.1) + 0.3 * (random.nextDouble() - 0.5); }},
        {"full scale held from the first sample", [] (int, int, juce::Random&) { return 1.0; }},
    };

    for (const double rate : {44100.0, 96000.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + juce::String (rate) + " Hz");
            juce::Random random (3);
            juce::AudioBuffer<float> input (2, (int) (0.1 * rate));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    input.setSample (ch, i, (float) c.sample (ch, i, random));

            const auto stage = OutputStage::run (input, rate, OutputSettings{});
            ASSERT_FALSE (stage.failed());
            const double ceiling = dbToGain (-1.0);
            EXPECT_LE (test::samplePeak (stage.audio), ceiling);
            EXPECT_LE (test::truePeak8x (stage.audio, rate), ceiling);
            EXPECT_LE (test::ebur128TruePeak (stage.audio, rate), ceiling);
        }
}

TEST (OutputStage, TheHelperThreadChangesNoSample)
{
    // Long enough for the detector's pieces, the check's stretches and the
    // curve's halves to be shared between the threads, loud enough for the
    // check to raise peaks.
    const double rate = 44100.0;
    const HardCase loud{"material 10 dB over the ceiling", tenDecibelsOver};
    auto input = makeFixture (loud, 2, rate);
    const int length = (int) (3.5 * rate);
    juce::AudioBuffer<float> longer (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            longer.setSample (ch, i,
                              (float) (tenDecibelsOver (ch, i, rate) * (0.6 + 0.4 * std::sin (i * 1.0e-4))));

    OutputSettings ceilingAlone;
    OutputSettings loudTarget;
    loudTarget.target = *LoudnessTarget::custom (-6.0);
    for (const auto* audio : {&input, &longer})
        for (const auto& settings : {ceilingAlone, loudTarget})
        {
            const auto twoThreads = OutputStage::run (*audio, rate, settings);
            std::optional<OutputStage::Result> oneThread;
            {
                const ChannelPasses::CallingThreadOnly calling;
                oneThread = OutputStage::run (*audio, rate, settings);
            }
            ASSERT_FALSE (twoThreads.failed());
            ASSERT_FALSE (oneThread->failed());
            EXPECT_GT (twoThreads.report.deepestReductionDb, 0.0);
            EXPECT_TRUE (test::sameBits (twoThreads.audio, oneThread->audio));
        }
}

TEST (OutputStage, ABufferHandedOverIsWorkedInItsOwnSamplesToTheSameResultAsACopy)
{
    const double rate = 44100.0;
    const auto input = makeFixture (HardCase{"material 10 dB over the ceiling", tenDecibelsOver}, 2, rate);

    OutputSettings ceilingAlone;
    OutputSettings loudTarget;
    loudTarget.target = *LoudnessTarget::custom (-6.0);
    OutputSettings untouched;
    untouched.ceilingDbtp.reset();
    OutputSettings converted;
    converted.outputRate = 48000;
    const struct
    {
        const char* what;
        OutputSettings settings;
    } cases[] = {{"ceiling", ceilingAlone},
                 {"target", loudTarget},
                 {"ceiling off, no target", untouched},
                 {"rate conversion", converted}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto fromACopy = OutputStage::run (input, rate, c.settings);
        auto handedOver = input;
        const auto* samples = handedOver.getReadPointer (0);
        const auto inPlace = OutputStage::run (std::move (handedOver), rate, c.settings);

        ASSERT_FALSE (fromACopy.failed());
        ASSERT_FALSE (inPlace.failed());
        EXPECT_TRUE (test::sameBits (inPlace.audio, fromACopy.audio));
        EXPECT_EQ (inPlace.report.deepestReductionDb, fromACopy.report.deepestReductionDb);
        EXPECT_EQ (inPlace.report.sampleRate, fromACopy.report.sampleRate);
        // A conversion makes new samples whichever way the buffer came.
        EXPECT_EQ (inPlace.audio.getReadPointer (0) == samples, !c.settings.outputRate.has_value());
    }
}

TEST (OutputStage, ALongTrackGetsTheCurveOfOneSweep)
{
    // A long track's curve is worked out in two halves. A click some way
    // before the middle leaves a release still running there, which the second
    // half, starting from a guess, cannot know: the curve must still be the one
    // a short track with the same beginning gets from a single sweep.
    const double rate = 44100.0;
    const auto makeTrack = [rate] (int length)
    {
        juce::AudioBuffer<float> audio (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, (float) (0.1 * std::sin (twoPi * 440.0 * i / rate + ch)));
        audio.setSample (0, 50000, 4.0f);
        return audio;
    };
    const auto curveOf = [rate] (const juce::AudioBuffer<float>& audio)
    {
        TruePeakLimiter limiter (-1.0, rate);
        EXPECT_TRUE (limiter.analyse (audio, nullptr));
        limiter.computeGains (1.0);
        std::vector<float> gains;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            gains.push_back (limiter.gainAt (i));
        return gains;
    };

    const auto halves = curveOf (makeTrack ((int) (4.0 * rate)));
    const auto oneSweep = curveOf (makeTrack ((int) (2.5 * rate)));
    // Still releasing well past the middle of the long track.
    EXPECT_LT (oneSweep[(size_t) (2.2 * rate)], 1.0f);
    const size_t compared = oneSweep.size() - 2000; // the short track's end differs
    for (size_t i = 0; i < compared; ++i)
        ASSERT_EQ (halves[i], oneSweep[i]) << "sample " << i;
}

TEST (OutputStage, WithTheCeilingOffAndNoTargetItIsTheIdentity)
{
    auto input = test::makeTestSignal (2, 10000, 48000.0, 0.9f);
    input.setSample (0, 5, 1.75f); // beyond full scale, kept as it is
    OutputSettings settings;
    settings.ceilingDbtp.reset();
    settings.bitsPerSample = 32;

    const auto stage = OutputStage::run (input, 48000.0, settings);
    ASSERT_FALSE (stage.failed());
    EXPECT_TRUE (test::sameBits (stage.audio, input));
    EXPECT_EQ (stage.report.sampleRate, 48000.0);
    EXPECT_FALSE (stage.report.converted);

    test::TemporaryFolder folder;
    const auto file = folder.file ("float.wav");
    ASSERT_TRUE (AudioFileExport::write (stage.audio, 48000.0, file, settings).wasOk());
    EXPECT_TRUE (test::sameBits (test::decode (file, AudioFileFormat::wav)->audio, input));
}

TEST (OutputStage, TargetsLandWithinTheirTolerance)
{
    const double rate = 48000.0;
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> material;
        LoudnessTarget target;
    };
    const Case cases[] = {
        {"quiet speech raised to Apple", speechLikeBursts (rate, 0.05), LoudnessTarget::apple()},
        {"speech raised into the ceiling", speechLikeBursts (rate, 0.1), *LoudnessTarget::custom (-13.0)},
        {"loud tones lowered to streaming", toneSequence (rate, 0.99), LoudnessTarget::streaming()},
        {"tones to broadcast", toneSequence (rate, 0.5), LoudnessTarget::broadcast()},
        {"hot material lowered to broadcast", sine (2, (int) (0.5 * rate), 3000.0, 2.5, rate),
         LoudnessTarget::broadcast()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputSettings settings;
        settings.target = c.target;
        const auto stage = OutputStage::run (c.material, rate, settings);
        ASSERT_FALSE (stage.failed());

        const double measured = integratedLufs (stage.audio, rate);
        EXPECT_NEAR (measured, c.target.getLufs(), c.target.getToleranceLu());
        EXPECT_TRUE (stage.report.targetReached);
        ASSERT_TRUE (stage.report.achievedLufs.has_value());
        EXPECT_NEAR (*stage.report.achievedLufs, measured, 0.01);
        EXPECT_LE (test::truePeak8x (stage.audio, rate), dbToGain (-1.0));
    }
}

TEST (OutputStage, WithTheCeilingOffATargetIsStillReachedAndReportedAsMeasured)
{
    // Without the ceiling the gain to the target is the whole stage: nothing
    // caps a raise, and the report must say what the written file measures.
    const double rate = 48000.0;
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> material;
        LoudnessTarget target;
    };
    const Case cases[] = {
        {"quiet speech raised to streaming", speechLikeBursts (rate, 0.05), LoudnessTarget::streaming()},
        {"speech raised past full scale", speechLikeBursts (rate, 0.3), *LoudnessTarget::custom (-6.0)},
        {"loud tones lowered to broadcast", toneSequence (rate, 0.99), LoudnessTarget::broadcast()},
    };

    test::TemporaryFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputSettings settings;
        settings.ceilingDbtp.reset();
        settings.target = c.target;
        settings.bitsPerSample = 32;
        const auto stage = OutputStage::run (c.material, rate, settings);
        ASSERT_FALSE (stage.failed()) << stage.error;

        const auto file = folder.file ("target.wav");
        ASSERT_TRUE (AudioFileExport::write (stage.audio, rate, file, settings).wasOk());
        const auto written = test::decode (file, AudioFileFormat::wav);
        ASSERT_TRUE (written.has_value());
        const double measured = test::ebur128Loudness (written->audio, rate);

        EXPECT_NEAR (measured, c.target.getLufs(), c.target.getToleranceLu() / 2.0);
        EXPECT_EQ (stage.report.targetReached,
                   std::abs (measured - c.target.getLufs()) <= c.target.getToleranceLu());
        ASSERT_TRUE (stage.report.achievedLufs.has_value());
        EXPECT_NEAR (*stage.report.achievedLufs, measured, 0.01);
        EXPECT_EQ (stage.report.deepestReductionDb, 0.0);
    }
}

TEST (OutputStage, ConvertingLimitsAtTheOutputRate)
{
    // A click over a quiet tone: the curve's release after it lasts 100 ms of
    // the file written, whatever the source's rate, and the stage gives what it
    // gives audio that was already at that rate.
    const double sourceRate = 44100.0;
    auto input = sine (2, (int) (0.5 * sourceRate), 441.0, 0.1, sourceRate);
    input.setSample (0, (int) (0.1 * sourceRate), 3.0f);

    for (const int outputRate : {96000, 48000})
    {
        SCOPED_TRACE (outputRate);
        OutputSettings settings;
        settings.outputRate = outputRate;
        const auto stage = OutputStage::run (input, sourceRate, settings);
        ASSERT_FALSE (stage.failed()) << stage.error;

        const auto converted = SampleRateConverter::convert (input, sourceRate, outputRate, nullptr, nullptr);
        ASSERT_TRUE (converted.has_value());
        OutputSettings atItsRate;
        const auto direct = OutputStage::run (*converted, outputRate, atItsRate);
        ASSERT_FALSE (direct.failed());
        EXPECT_TRUE (test::sameBits (stage.audio, direct.audio));

        // The release after the click: the curve's reduction (1 - gain), read
        // off the tone over one period, falls by e every 100 ms of output.
        const auto reductionAround = [&] (double seconds)
        {
            const int from = (int) (seconds * outputRate);
            double reduction = 0.0;
            for (int i = from; i < from + outputRate / 441; ++i)
            {
                const double in = converted->getSample (0, i);
                if (std::abs (in) > 0.05)
                    reduction = std::max (reduction, 1.0 - stage.audio.getSample (0, i) / in);
            }
            return reduction;
        };
        const double clickAt = 0.1;
        const double early = reductionAround (clickAt + 0.02);
        const double late = reductionAround (clickAt + 0.12);
        ASSERT_GT (late, 0.0);
        const double releaseSeconds = 0.1 / std::log (early / late);
        EXPECT_NEAR (releaseSeconds, TruePeakLimiter::releaseSeconds, 0.01);
    }
}

TEST (OutputStage, MaterialSlightlyOverTheCeilingIsLimitedToTheAimAndNoLower)
{
    // The limiter cuts what its detector reads: one that read high would cut
    // more than the peaks need. Steady tones a little over the aim end within
    // the detector's error of it on the independent meter, from both sides.
    const double rate = 48000.0;
    const int length = (int) (0.3 * rate);
    const int fade = (int) (0.01 * rate);
    for (const double ceiling : {-1.0, -3.0})
        for (const double frequency : {997.0, 0.2311 * rate, 0.4377 * rate})
        {
            SCOPED_TRACE (juce::String (frequency) + " Hz, ceiling " + juce::String (ceiling));
            const double aim = TruePeakLimiter (ceiling, rate).getAimGain();
            auto input = sine (2, length, frequency, aim * dbToGain (0.4), rate);
            for (int ch = 0; ch < 2; ++ch)
            {
                input.applyGainRamp (ch, 0, fade, 0.0f, 1.0f);
                input.applyGainRamp (ch, length - fade, fade, 1.0f, 0.0f);
            }

            OutputSettings settings;
            settings.ceilingDbtp = ceiling;
            const auto stage = OutputStage::run (input, rate, settings);
            ASSERT_FALSE (stage.failed());
            EXPECT_NEAR (gainToDb (test::truePeak8x (stage.audio, rate)), gainToDb (aim), 0.03);
        }
}

TEST (OutputStage, CorrectionsBringTheLoudnessWithinHalfTheTolerance)
{
    // Where the ceiling takes off part of the gain to the target, the first
    // try lands short; the targeter corrects until the result lies within half
    // the tolerance, so that the written file keeps room for the meter's own
    // differences.
    const double rate = 48000.0;
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> material;
        LoudnessTarget target;
    };
    const Case cases[] = {
        {"speech raised 1 dB into the ceiling", speechLikeBursts (rate, 0.1),
         *LoudnessTarget::custom (-12.0)},
        {"speech raised 2 dB into the ceiling", speechLikeBursts (rate, 0.1),
         *LoudnessTarget::custom (-11.5)},
        {"tones raised 1 dB into the ceiling", toneSequence (rate, 0.3), *LoudnessTarget::custom (-7.0)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputSettings settings;
        settings.target = c.target;
        const auto stage = OutputStage::run (c.material, rate, settings);
        ASSERT_FALSE (stage.failed());

        EXPECT_GE (stage.report.loudnessMeasurements, 3) << "the first try needed a correction";
        EXPECT_GT (stage.report.deepestReductionDb, 0.0);
        EXPECT_LT (stage.report.deepestReductionDb, LoudnessTargeter::maximumRaiseReductionDb)
            << "not capped";
        EXPECT_NEAR (test::ebur128Loudness (stage.audio, rate), c.target.getLufs(),
                     c.target.getToleranceLu() / 2.0);
        EXPECT_TRUE (stage.report.targetReached);
    }
}

TEST (OutputStage, RaisingStopsWhereTheCeilingWouldTakeOffMoreThanThreeDecibels)
{
    // Quiet tones with one full-scale click: every decibel of gain above the
    // click's headroom is gain reduction.
    const double rate = 44100.0;
    auto input = sine (2, (int) (0.5 * rate), 440.0, 0.01, rate);
    input.setSample (0, 10000, 0.8f);
    input.setSample (1, 10000, 0.8f);

    OutputSettings settings;
    settings.target = *LoudnessTarget::custom (-10.0);
    const auto stage = OutputStage::run (input, rate, settings);
    ASSERT_FALSE (stage.failed());

    EXPECT_FALSE (stage.report.targetReached);
    EXPECT_LE (stage.report.deepestReductionDb, 3.0 + 0.01);
    EXPECT_GE (stage.report.deepestReductionDb, 2.5);
    ASSERT_TRUE (stage.report.achievedLufs.has_value());
    const double measured = integratedLufs (stage.audio, rate);
    EXPECT_NEAR (*stage.report.achievedLufs, measured, 0.01);
    EXPECT_LT (measured, -10.0 - 0.5);
    EXPECT_LE (test::truePeak8x (stage.audio, rate), dbToGain (-1.0));
}

TEST (OutputStage, SilenceWithATargetStaysSilentAndSaysSo)
{
    OutputSettings settings;
    settings.target = LoudnessTarget::streaming();
    const auto stage = OutputStage::run (test::silence (2, 20000), 44100.0, settings);
    ASSERT_FALSE (stage.failed());
    EXPECT_TRUE (test::sameBits (stage.audio, test::silence (2, 20000)));
    EXPECT_FALSE (stage.report.targetReached);
}

TEST (OutputStage, ConvertsFirstAndReportsTheRateWritten)
{
    const auto input = sine (2, 22050, 1000.0, 0.99, 44100.0);
    OutputSettings settings;
    settings.outputRate = 96000;
    const auto stage = OutputStage::run (input, 44100.0, settings);
    ASSERT_FALSE (stage.failed());
    EXPECT_TRUE (stage.report.converted);
    EXPECT_EQ (stage.report.sampleRate, 96000.0);
    EXPECT_EQ (stage.audio.getNumSamples(), 48000);
    EXPECT_LE (test::truePeak8x (stage.audio, 96000.0), dbToGain (-1.0));
}

TEST (OutputStage, ACancelledRunStopsWithoutAResult)
{
    const std::atomic<bool> cancel{true};
    OutputSettings settings;
    settings.target = LoudnessTarget::streaming();
    const auto stage =
        OutputStage::run (test::makeTestSignal (2, 20000, 44100.0), 44100.0, settings, &cancel);
    EXPECT_EQ (stage.error, "cancelled");
}

TEST (OutputStage, AMasterLongerThanATrackMayBeIsRefusedWithBothLengths)
{
    // 4800 frames at this rate make about one frame more than the longest master at 96 kHz.
    const double fromRate = 4800.0 * 96000.0 / (double) (TrackLength::maxFrames + 1);
    const auto frames = SampleRateConverter::convertedLength (4800, fromRate, 96000.0);
    ASSERT_GT (frames, TrackLength::maxFrames);
    OutputSettings settings;
    settings.outputRate = 96000;
    const auto stage = OutputStage::run (test::makeTestSignal (1, 4800, fromRate), fromRate, settings);
    EXPECT_EQ (stage.error, TrackLength::checkMaster (frames, 96000.0).getErrorMessage());
    EXPECT_EQ (stage.audio.getNumSamples(), 0);
}

TEST (OutputStage, AnInvalidRateIsRefused)
{
    const auto stage = OutputStage::run (test::makeTestSignal (2, 100, 44100.0), 0.0, OutputSettings{});
    EXPECT_TRUE (stage.failed());
    EXPECT_TRUE (stage.error.contains ("sample rate"));
}

} // namespace tarnwell

/*
 * Checks the quantiser that turns float samples into integers: unbiased rounding, saturation past
 * full scale, the level and effect of TPDF dither, exact zeros kept under dither, and dither
 * streams fixed by seed and channel. Each test goes through quantised, which builds a fresh
 * Quantiser on every call, so no two runs share dither state. Two spectral helpers measure
 * harmonic distortion against the noise floor. The last test checks which settings turn dither on.
 */
#include "outputstage/Quantiser.h"
#include "passes/Decibels.h"
#include "support/DspTestSupport.h"
#include "support/OutputTestSupport.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    // The seed defaults to 1 and the channel to 0, so two calls with the same arguments must give
    // identical output if the stream depends only on seed and channel.
    std::vector<int> quantised (const std::vector<float>& input, int bits, bool dither,
                                std::uint64_t seed = 1, int channel = 0)
    {
        Quantiser quantiser (2, bits, dither, seed);
        std::vector<int> output (input.size());
        quantiser.quantise (channel, input.data(), output.data(), (int) input.size());
        return output;
    }

    /** Level of a frequency in a stretch of samples, with a Hann window, as power. */
    double powerAt (const std::vector<double>& x, double frequency, double rate)
    {
        // Correlates the signal with a complex exponential at any frequency, not only at a DFT
        // bin, and returns the squared magnitude. Callers only compare these powers with each
        // other, so the window's gain cancels out.
        double re = 0.0, im = 0.0;
        const auto n = x.size();
        for (size_t i = 0; i < n; ++i)
        {
            // The Hann window keeps the tone's leakage out of distant floor bins.
            const double window = 0.5 - 0.5 * std::cos (test::twoPi * (double) i / (double) n);
            const double phase = test::twoPi * frequency * (double) i / rate;
            re += window * x[i] * std::cos (phase);
            im += window * x[i] * std::sin (phase);
        }
        return re * re + im * im;
    }

    /** The strongest of the second to fifth harmonics over the mean power of
        bins away from the tone and its harmonics, in dB. */
    double harmonicsOverNoiseFloorDb (const std::vector<int>& integers, double fundamental, double rate)
    {
        std::vector<double> x (integers.begin(), integers.end());
        double strongest = 0.0;
        for (int h = 2; h <= 5; ++h)
            strongest = std::max (strongest, powerAt (x, h * fundamental, rate));

        double floor = 0.0;
        int bins = 0;
        // Floor bins step by 137 Hz from 500 Hz, and any bin within 60 Hz of a multiple of the
        // fundamental, including the fundamental itself, is skipped. With 997 Hz, 2007 Hz rounds
        // to 2 × 997 = 1994, which is 13 Hz away, so it is skipped; 911 Hz is 86 Hz from 997, so
        // it is kept.
        for (double f = 500.0; f < 15000.0; f += 137.0)
        {
            const double nearestHarmonic = std::round (f / fundamental) * fundamental;
            if (std::abs (f - nearestHarmonic) < 60.0)
                continue;
            floor += powerAt (x, f, rate);
            ++bins;
        }
        // The strongest harmonic is divided by the average floor bin, so 0 dB means the harmonics
        // sit at the noise level.
        return 10.0 * std::log10 (strongest / (floor / bins));
    }
} // namespace

TEST (Quantiser, RoundsToTheNearestStepOnBothSides)
{
    const auto input = test::randomSamples (40000, 11, 0.9f);
    for (const int bits : {16, 24})
    {
        SCOPED_TRACE (bits);
        const auto output = quantised (input, bits, false);
        // One step is 2^-(bits-1) of full scale, which is 32768 steps per unit at 16 bits, so the
        // error is measured in steps.
        const double scale = std::ldexp (1.0, bits - 1);
        double positive = 0.0, negative = 0.0;
        int positives = 0, negatives = 0;
        double largest = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double error = output[i] - input[i] * scale;
            largest = std::max (largest, std::abs (error));
            // Errors are averaged separately for each sign. Truncation toward zero would pull the
            // two means about half a step apart in opposite directions, which an overall mean
            // would cancel. Zero inputs count as negative.
            if (input[i] > 0.0f)
            {
                positive += error;
                ++positives;
            }
            else
            {
                negative += error;
                ++negatives;
            }
        }
        EXPECT_LT (std::abs (positive / positives), 0.01);
        EXPECT_LT (std::abs (negative / negatives), 0.01);
        // No error over half a step means each output is the nearest integer.
        EXPECT_LE (largest, 0.5);
    }
}

TEST (Quantiser, DitherErrorIsAtTheLevelOfTpdfDitherOf16Bits)
{
    const auto input = test::randomSamples (44100, 5, 0.5f);
    const auto output = quantised (input, 16, true);
    double sum = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double error = output[i] / 32768.0 - input[i];
        sum += error * error;
    }
    // Rounding error over a uniform step has a variance of step²/12, and TPDF dither spanning two
    // steps adds step²/6. Together that is an RMS of half a step: 20·log10(0.5/32768) ≈ −96.3 dB.
    EXPECT_NEAR (gainToDb (std::sqrt (sum / (double) input.size())), -96.3, 0.5);
}

TEST (Quantiser, DitherTurnsTheHarmonicsOfAVeryQuietToneIntoNoise)
{
    const double rate = 44100.0;
    std::vector<float> tone (22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (dbToGain (-80.0) * std::sin (test::twoPi * 997.0 * (double) i / rate));

    // With dither the harmonics must fall to within 6 dB of the floor. Without dither they must
    // stand more than 20 dB above it, which shows the measurement can see them.
    EXPECT_LT (harmonicsOverNoiseFloorDb (quantised (tone, 16, true), 997.0, rate), 6.0);
    EXPECT_GT (harmonicsOverNoiseFloorDb (quantised (tone, 16, false), 997.0, rate), 20.0);
}

TEST (Quantiser, ZerosStayZeroWithDither)
{
    std::vector<float> input (1000, 0.0f);
    // Every third sample is nonzero, so the quantiser dithers real samples between the zeros; the
    // zeros must still come out exactly 0.
    for (size_t i = 0; i < input.size(); i += 3)
        input[i] = 0.25f;
    const auto output = quantised (input, 16, true);
    for (size_t i = 0; i < input.size(); ++i)
    {
        if (input[i] == 0.0f)
        {
            ASSERT_EQ (output[i], 0) << i;
        }
    }
}

TEST (Quantiser, StreamsDependOnTheSeedAndChannelOnly)
{
    const auto input = test::randomSamples (4000, 3, 0.3f);
    // The same seed must repeat exactly, while a different seed, or a different channel with the
    // same seed, must change the stream.
    EXPECT_EQ (quantised (input, 16, true, 7), quantised (input, 16, true, 7));
    EXPECT_NE (quantised (input, 16, true, 7), quantised (input, 16, true, 8));
    EXPECT_NE (quantised (input, 16, true, 7, 0), quantised (input, 16, true, 7, 1));

    // The container never enters the seed; the settings that decide the samples do.
    OutputSettings wav, flac, otherCeiling;
    flac.format = AudioFileFormat::flac;
    otherCeiling.ceilingDbtp = -2.0;
    EXPECT_EQ (Quantiser::seedFor (wav, 44100.0, 1000), Quantiser::seedFor (flac, 44100.0, 1000));
    // Changing the ceiling, the rate or the third argument must each change the seed.
    EXPECT_NE (Quantiser::seedFor (wav, 44100.0, 1000), Quantiser::seedFor (otherCeiling, 44100.0, 1000));
    EXPECT_NE (Quantiser::seedFor (wav, 44100.0, 1000), Quantiser::seedFor (wav, 48000.0, 1000));
    EXPECT_NE (Quantiser::seedFor (wav, 44100.0, 1000), Quantiser::seedFor (wav, 44100.0, 1001));
}

TEST (Quantiser, BeyondFullScaleSaturates)
{
    const std::vector<float> input{1.5f, -1.5f, 1.0f, -1.0f};
    // Full scale 1.0 maps to 32767, the largest 16-bit value, and 1.5 clips there too; −1.0 and
    // −1.5 both give −32768.
    EXPECT_EQ (quantised (input, 16, false), (std::vector<int>{32767, -32768, 32767, -32768}));
}

TEST (OutputSettings, DitherIsAutomaticallyOnFor16BitsOnly)
{
    OutputSettings settings;
    // Automatic dithers only at 16 bits, on dithers at 24 bits but not at 32, and off turns dither
    // off at 16.
    const struct
    {
        DitherMode mode;
        int bits;
        bool dithers;
    } cases[] = {
        {DitherMode::automatic, 16, true},  {DitherMode::automatic, 24, false},
        {DitherMode::automatic, 32, false}, {DitherMode::on, 24, true},
        {DitherMode::off, 16, false},       {DitherMode::on, 32, false},
    };
    for (const auto& c : cases)
    {
        settings.dither = c.mode;
        settings.bitsPerSample = c.bits;
        EXPECT_EQ (settings.dithers(), c.dithers) << (int) c.mode << " " << c.bits;
    }
}

} // namespace tarnwell

/*
 * Tests BlockRenderer's three static steps. render fills one output block from a source, given a
 * position and a ratio of source samples per output sample. nextPosition advances the position, or
 * restarts it at 0 once render reports the end. foldIntoLoop brings a position back into a loop
 * given as fractions of the source length. At a ratio of 1, samples are copied from the truncated
 * position; at any other finite positive ratio they are linearly interpolated and scaled by 1/sqrt
 * 2. The last playable sample is N - 2, sources under three samples give silence, and invalid
 * ratios give silence without reporting an end.
 */
#include "playback/BlockRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnwell
{
namespace
{
    /** Output channels filled with a marker, so that untouched samples show. */
    struct Outputs
    {
        // Each pointer refers into one inner vector; the vectors are never resized after this, so
        // the pointers stay valid for render.
        Outputs (int channels, int length)
            : data ((size_t) channels, std::vector<float> ((size_t) length, 0.0f))
        {
            for (auto& channel : data)
                pointers.push_back (channel.data());
        }

        float* const* get() { return pointers.data(); }
        int channels() const { return (int) data.size(); }
        // Taken from the first channel, so an Outputs needs at least one channel.
        int length() const { return (int) data.front().size(); }

        std::vector<std::vector<float>> data;
        std::vector<float*> pointers;
    };

    /** channel c, sample i holds (c + 1) * 1000 + i * step: a ramp, so linear
        interpolation between two samples is exact up to rounding. */
    juce::AudioBuffer<float> ramp (int channels, int length, float step = 0.001f)
    {
        // Channel 1, sample 10 with the default step holds 2 + 10 * 0.001 = 2.01; channels sit 1.0
        // apart, so a sample from the wrong channel cannot pass for the right one.
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, (float) (c + 1) + (float) i * step);
        return buffer;
    }

    bool render (const juce::AudioBuffer<float>& source, double position, double ratio, float gain,
                 Outputs& out)
    {
        return BlockRenderer::render (source, position, ratio, gain, out.get(), out.channels(), out.length());
    }
} // namespace

TEST (BlockRenderer, EqualRatesPassTheSamplesUnchanged)
{
    const auto source = ramp (2, 1000);
    Outputs out (2, 64);

    // false: the 64 samples from 100 stay well inside the 1000, so the end is not reached.
    EXPECT_FALSE (render (source, 100.0, 1.0, 1.0f, out));

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ (out.data[(size_t) c][(size_t) j], source.getSample (c, 100 + j)) << c << " " << j;
}

TEST (BlockRenderer, EqualRatesTruncateAFractionalPosition)
{
    const auto source = ramp (1, 1000);
    Outputs out (1, 8);

    // When the ratio is exactly 1, 10.75 is truncated to 10, not rounded to 11.
    render (source, 10.75, 1.0, 1.0f, out);

    for (int j = 0; j < 8; ++j)
        EXPECT_EQ (out.data[0][(size_t) j], source.getSample (0, 10 + j));
}

TEST (BlockRenderer, OtherRatesInterpolateAndPlayThreeDecibelsQuieter)
{
    const auto source = ramp (2, 5000);
    Outputs out (2, 256);
    // About 0.919 source samples per output sample, so almost every output falls between two
    // source samples.
    const double ratio = 44100.0 / 48000.0;

    render (source, 33.5, ratio, 1.0f, out);

    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < 256; ++j)
        {
            // Source position of output j; for j = 2 it is 33.5 + 2 * 0.91875 = 35.3375, and on a
            // ramp linear interpolation gives exactly (c + 1) + 0.0353375.
            const double g = j * ratio + 33.5;
            const double onTheRamp = (c + 1) + g * 0.001;
            // The interpolated value divided by sqrt 2, about 3 dB down; the tolerance absorbs
            // float rounding.
            ASSERT_NEAR (out.data[(size_t) c][(size_t) j], onTheRamp / 1.414213562373095, 2.0e-6)
                << c << " " << j;
        }
    }
}

TEST (BlockRenderer, InterpolationWeighsTheTwoNeighbours)
{
    juce::AudioBuffer<float> source (1, 8);
    source.clear();
    source.setSample (0, 2, 1.0f);
    Outputs out (1, 4);

    // ratio 0.25 from 1.0: g = 1.0, 1.25, 1.5, 1.75 between samples 1 (0) and 2 (1).
    render (source, 1.0, 0.25, 1.0f, out);

    const double scale = 1.0 / 1.414213562373095;
    EXPECT_FLOAT_EQ (out.data[0][0], 0.0f);
    // g = 1.25 lies a quarter of the way from 0 to 1, giving 0.25 / sqrt 2, about 0.177.
    EXPECT_FLOAT_EQ (out.data[0][1], (float) (0.25 * scale));
    EXPECT_FLOAT_EQ (out.data[0][2], (float) (0.5 * scale));
    EXPECT_FLOAT_EQ (out.data[0][3], (float) (0.75 * scale));
}

TEST (BlockRenderer, MonoFeedsEveryOutputAndExtraOutputsRepeatChannelZero)
{
    struct Case
    {
        int sourceChannels;
        int outputs;
    };

    // Mono into two outputs, stereo into three, and mono into four.
    for (const auto& c : {Case{1, 2}, Case{2, 3}, Case{1, 4}})
    {
        const auto source = ramp (c.sourceChannels, 500);
        Outputs out (c.outputs, 32);
        render (source, 0.0, 1.0, 1.0f, out);

        for (int ch = 0; ch < c.outputs; ++ch)
        {
            // An output past the source's channels repeats channel 0: with two source channels,
            // output 2 equals channel 0, and with mono every output does.
            const int expectedChannel = ch < c.sourceChannels ? ch : 0;
            for (int j = 0; j < 32; ++j)
                ASSERT_EQ (out.data[(size_t) ch][(size_t) j], source.getSample (expectedChannel, j))
                    << c.sourceChannels << " channels, output " << ch;
        }
    }
}

TEST (BlockRenderer, GainScalesTheOutput)
{
    const auto source = ramp (1, 500);

    // Gain 0 must give exact silence on both the copying and the interpolating path.
    for (const float gain : {1.0f, 0.5f, 0.0f})
    {
        Outputs equal (1, 16);
        render (source, 0.0, 1.0, gain, equal);
        Outputs resampled (1, 16);
        // Ratio 0.5 takes the interpolating path, where gain and the 3 dB cut combine: j = 3 reads
        // position 1.5, giving 1.0015 * gain / sqrt 2.
        render (source, 0.0, 0.5, gain, resampled);

        for (int j = 0; j < 16; ++j)
        {
            EXPECT_EQ (equal.data[0][(size_t) j], gain * source.getSample (0, j));
            const double g = j * 0.5;
            EXPECT_NEAR (resampled.data[0][(size_t) j], (1.0 + g * 0.001) * gain / 1.414213562373095, 2.0e-6);
        }
    }
}

TEST (BlockRenderer, TheBlockThatPassesTheEndFallsSilentFromThatSample)
{
    // 100 samples: the last one played is 98 (= N - 2).
    const auto source = ramp (2, 100);
    Outputs out (2, 16);

    EXPECT_TRUE (render (source, 90.0, 1.0, 1.0f, out));

    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < 16; ++j)
        {
            // From 90, outputs j = 0..8 play samples 90..98 and j = 9..15 are zero.
            const float expected = 90 + j <= 98 ? source.getSample (c, 90 + j) : 0.0f;
            EXPECT_EQ (out.data[(size_t) c][(size_t) j], expected) << j;
        }
    }

    // After a block that ended, the next position is 0; otherwise it advances by length * ratio:
    // 40 + 16 * 1 = 56 and 40 + 16 * 0.5 = 48.
    EXPECT_EQ (BlockRenderer::nextPosition (90.0, true, 16, 1.0), 0.0);
    EXPECT_EQ (BlockRenderer::nextPosition (40.0, false, 16, 1.0), 56.0);
    EXPECT_DOUBLE_EQ (BlockRenderer::nextPosition (40.0, false, 16, 0.5), 48.0);
}

TEST (BlockRenderer, ABlockEndingExactlyOnTheLastPlayableSampleDoesNotEnd)
{
    const auto source = ramp (1, 100);
    Outputs out (1, 16);

    EXPECT_FALSE (render (source, 83.0, 1.0, 1.0f, out)); // plays 83..98
    // From 84, the sixteenth output would be sample 99, past the last playable 98, so this block
    // ends.
    EXPECT_TRUE (render (source, 84.0, 1.0, 1.0f, out));
}

TEST (BlockRenderer, SourcesShorterThanThreeSamplesAreSilent)
{
    for (const int length : {0, 1, 2})
    {
        const auto source = ramp (2, length);
        Outputs out (2, 8);
        // Reported as ended straight away, with every output zero.
        EXPECT_TRUE (render (source, 0.0, 1.0, 1.0f, out)) << length;
        for (const auto& channel : out.data)
            for (const float sample : channel)
                EXPECT_EQ (sample, 0.0f) << length;
    }
}

TEST (BlockRenderer, NeverReadsOutsideTheSourceForOddPositionsOrRates)
{
    const auto source = ramp (1, 100);

    Outputs negative (1, 4);
    // A negative position starts at sample 0.
    render (source, -50.0, 1.0, 1.0f, negative);
    EXPECT_EQ (negative.data[0][0], source.getSample (0, 0));

    Outputs notANumber (1, 4);
    // A NaN position is treated as 0, so output 1 reads sample 1.
    render (source, std::nan (""), 1.0, 1.0f, notANumber);
    EXPECT_EQ (notANumber.data[0][1], source.getSample (0, 1));

    for (const double ratio : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan ("")})
    {
        Outputs out (1, 4);
        // A zero, negative, infinite or NaN ratio gives silence but returns false, not the
        // end-of-source result.
        EXPECT_FALSE (render (source, 10.0, ratio, 1.0f, out));
        for (const float sample : out.data[0])
            EXPECT_EQ (sample, 0.0f) << ratio;
    }
}

TEST (BlockRenderer, LoopFoldsThePositionOncePerBlock)
{
    struct Case
    {
        LoopRange loop;
        double position;
        double expected;
    };

    // Loop bounds are fractions of the 1000-sample length, so 0.25..0.5 spans 250..500: reaching
    // or passing 500 goes back to 250, a position below 250 goes to 500, an empty range leaves the
    // position at its point, and the whole buffer sends 1000 back to 0.
    const Case cases[] = {
        {{false, 0.25, 0.5}, 900.0, 900.0}, // not looping
        {{true, 0.25, 0.5}, 300.0, 300.0},  // inside
        {{true, 0.25, 0.5}, 500.0, 250.0},  // at the end: back to the start
        {{true, 0.25, 0.5}, 700.0, 250.0},  // beyond the end
        {{true, 0.25, 0.5}, 100.0, 500.0},  // before the start: to the end first
        {{true, 0.25, 0.25}, 250.0, 250.0}, // empty range stays at its point
        {{true, 0.0, 1.0}, 1000.0, 0.0},    // whole buffer
    };

    for (const auto& c : cases)
        EXPECT_EQ (BlockRenderer::foldIntoLoop (c.position, c.loop, 1000), c.expected)
            << c.loop.start << ".." << c.loop.end << " at " << c.position;
}

} // namespace tarnwell

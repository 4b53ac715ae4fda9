/*
 * Checks that SampleRateConverter::convert keeps a tone's level, the expected length and the
 * timing of transients across five rate pairs. It also checks that content the target rate cannot
 * hold is removed and that samples past what libsoxr produces are left silent. Convert must return
 * no value when cancelled or when the result would exceed TrackLength::maxFrames. The test signals
 * are closed-form functions of time, so the same burst generated directly at the target rate
 * serves as the reference for alignment.
 */
#include "outputstage/SampleRateConverter.h"
#include "passes/Decibels.h"
#include "passes/TrackLength.h"
#include "support/OutputTestSupport.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    /** A burst of tones under a Gaussian envelope centred at centreSeconds,
        computed at any rate, so a converted and a directly generated copy can be
        compared sample for sample. */
    juce::AudioBuffer<float> burst (int channels, int length, double rate, double centreSeconds)
    {
        juce::AudioBuffer<float> audio (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate - centreSeconds;
                // The Gaussian envelope has a 4 ms standard deviation, and the 3100 Hz tone's
                // phase is offset by the channel index so that the channels differ.
                const double envelope = std::exp (-t * t / (2.0 * 0.004 * 0.004));
                const double value = std::sin (test::twoPi * 1000.0 * t) +
                                     0.5 * std::sin (test::twoPi * 3100.0 * t + ch) +
                                     0.3 * std::sin (test::twoPi * 7300.0 * t);
                audio.setSample (ch, i, (float) (0.5 * envelope * value));
            }
        return audio;
    }

    juce::AudioBuffer<float> tone (int length, double frequency, double rate)
    {
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, (float) (0.5 * std::sin (test::twoPi * frequency * i / rate)));
        return audio;
    }

    struct RatePair
    {
        double from;
        double to;
    };

    // Covers both directions between 44.1 and 48 kHz, converting down from and up to 96 kHz, and
    // 48 to 88.2 kHz.
    const RatePair ratePairs[] = {
        {44100.0, 48000.0}, {48000.0, 44100.0}, {96000.0, 44100.0}, {44100.0, 96000.0}, {48000.0, 88200.0}};
} // namespace

TEST (SampleRateConverter, KeepsLevelLengthAndAlignment)
{
    for (const auto& pair : ratePairs)
    {
        SCOPED_TRACE (juce::String (pair.from) + " to " + juce::String (pair.to));
        // The extra 7 frames make the length a non-round number. For example, 44.1 to 48 kHz gives
        // 11025 + 7 = 11032 frames, and 11032 × 48000 / 44100 ≈ 12007.6 rounds to 12008.
        const int length = (int) (0.25 * pair.from) + 7;
        const int expectedLength = (int) std::llround (length * pair.to / pair.from);

        const auto converted =
            SampleRateConverter::convert (tone (length, 1000.0, pair.from), pair.from, pair.to);
        ASSERT_TRUE (converted.has_value());
        EXPECT_EQ (converted->getNumSamples(), expectedLength);
        // The fit covers 0.05 s to 0.2 s of the output, away from both ends of the 0.25 s signal.
        const int from = (int) (0.05 * pair.to);
        const int count = (int) (0.15 * pair.to);
        const auto fit = test::fitTone (converted->getReadPointer (0, from), count, 1000.0, pair.to);
        EXPECT_NEAR (gainToDb (fit.amplitude / 0.5), 0.0, 0.05);

        const auto source = burst (2, length, pair.from, 0.1);
        const auto direct = burst (2, expectedLength, pair.to, 0.1);
        const auto burstConverted = SampleRateConverter::convert (source, pair.from, pair.to);
        ASSERT_TRUE (burstConverted.has_value());
        // A burst centred at 0.1 s must correlate best at zero lag between the converted copy and
        // the copy generated directly, searching with a limit of 20, so the conversion adds no
        // delay.
        EXPECT_EQ (test::correlationPeakLag (direct, *burstConverted, 20), 0);
    }
}

TEST (SampleRateConverter, RemovesWhatTheLowerRateCannotHold)
{
    const int length = 24000;
    // A 30 kHz tone lies above 22.05 kHz, half the 44.1 kHz target, so nothing of it may remain.
    const auto converted = SampleRateConverter::convert (tone (length, 30000.0, 96000.0), 96000.0, 44100.0);
    ASSERT_TRUE (converted.has_value());
    const int from = 2000;
    const double left =
        test::rms (converted->getReadPointer (0, from), converted->getNumSamples() - 2 * from);
    // The RMS is taken away from 2000 samples at each end and compared with the input tone's RMS,
    // 0.5/√2.
    EXPECT_LT (gainToDb (left / (0.5 / std::sqrt (2.0))), -100.0);
}

TEST (SampleRateConverter, SamplesPastWhatLibsoxrMakesAreSilent)
{
    // 240 samples at 48 kHz round to 221 at 44.1 kHz, one more than libsoxr makes of them.
    constexpr int length = 240;
    const auto converted = (int) SampleRateConverter::convertedLength (length, 48000.0, 44100.0);
    ASSERT_EQ (converted, 221);

    juce::AudioBuffer<float> silence (1, length);
    silence.clear();
    {
        // Memory that held samples, which the result is likely to be given next.
        juce::AudioBuffer<float> used (1, converted);
        // The buffer is filled with 1.0 and freed before converting, so stale data would show up
        // in any output sample the converter does not write.
        juce::FloatVectorOperations::fill (used.getWritePointer (0), 1.0f, converted);
    }

    const auto result = SampleRateConverter::convert (silence, 48000.0, 44100.0);
    ASSERT_TRUE (result.has_value());
    ASSERT_EQ (result->getNumSamples(), converted);
    const auto range = juce::FloatVectorOperations::findMinAndMax (result->getReadPointer (0), converted);
    // A minimum and maximum of zero mean every sample, including the final one, is exactly 0.
    EXPECT_EQ (range.getStart(), 0.0f);
    EXPECT_EQ (range.getEnd(), 0.0f);
}

TEST (SampleRateConverter, StopsWhenCancelled)
{
    // The flag is already set before the call, so convert must give up rather than finish.
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE (
        SampleRateConverter::convert (tone (5000, 1000.0, 44100.0), 44100.0, 48000.0, &cancel).has_value());
}

// 4800 frames converted from this rate to 96 kHz make 2^32 + 960: counted in
// 32 bits, 960. Such a result is refused, never cut short.
TEST (SampleRateConverter, AResultLongerThanATrackMayBeIsRefusedNotCutShort)
{
    constexpr juce::int64 wrapped = (1LL << 32) + 960;
    // A source rate of about 0.107 Hz makes 4800 frames convert to exactly the wrapped length; the
    // 0.01 Hz tone stays below half that rate.
    const double fromRate = 4800.0 * 96000.0 / (double) wrapped;
    ASSERT_GT (SampleRateConverter::convertedLength (4800, fromRate, 96000.0), TrackLength::maxFrames);
    EXPECT_FALSE (SampleRateConverter::convert (tone (4800, 0.01, fromRate), fromRate, 96000.0).has_value());
}

} // namespace tarnwell

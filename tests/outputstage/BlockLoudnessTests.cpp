// The gating blocks measured once against libebur128 measuring the whole
// audio: the same integrated loudness, under a gain, and after a stretch
// changed and was measured again.

#include "outputstage/BlockLoudness.h"
#include "outputstage/LoudnessMeasurement.h"
#include "passes/Decibels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell
{
namespace
{
    /** Tones and noise whose level moves a lot from one block to the next, so
        that both gates drop blocks. */
    juce::AudioBuffer<float> dynamicMaterial (int channels, double rate, double seconds)
    {
        const int length = (int) (seconds * rate);
        juce::AudioBuffer<float> audio (channels, length);
        juce::Random random (7);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // The level in dB swings between -40 and -2 as |sin (0.9 t)| goes from 0 to 1, about
            // every 3.5 s.
            const double level = std::pow (10.0, (-40.0 + 38.0 * std::abs (std::sin (0.9 * t))) / 20.0);
            const double noise = random.nextDouble() * 2.0 - 1.0;
            // One noise value for all channels, but each channel its own tone: 200 Hz, 350 Hz, 500
            // Hz and so on.
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample (ch, i,
                                 (float) (level * (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi *
                                                                   (200.0 + 150.0 * ch) * t) +
                                                   0.3 * noise)));
        }
        // A silent stretch, which the absolute gate drops.
        audio.clear (length / 3, length / 10);
        return audio;
    }

    BlockLoudness::Reader readerOf (const juce::AudioBuffer<float>& audio)
    {
        // The reader holds a reference to audio, so after audio is changed below, remeasure reads
        // the new samples; the buffer must outlive the reader.
        return [&audio] (int channel, int start, int count, float* destination)
        { std::copy_n (audio.getReadPointer (channel, start), count, destination); };
    }

    double libebur128Lufs (const juce::AudioBuffer<float>& audio, double rate)
    {
        return LoudnessMeasurement::measure (audio, rate)->integratedLufs;
    }

    struct Layout
    {
        int channels;
        double rate;
    };

    // Mono to eight channels, and rates from 11025 to 96000 Hz.
    const Layout layouts[] = {{2, 44100.0}, {1, 48000.0}, {8, 96000.0}, {2, 22050.0}, {2, 11025.0}};
} // namespace

TEST (BlockLoudness, GivesLibebur128sLoudnessUnderAGainAndAfterAChangedStretch)
{
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (juce::String (layout.channels) + " channels at " + juce::String (layout.rate) + " Hz");
        auto audio = dynamicMaterial (layout.channels, layout.rate, 6.0);
        auto blocks = BlockLoudness::measure (layout.channels, audio.getNumSamples(), layout.rate,
                                              readerOf (audio), nullptr);
        ASSERT_TRUE (blocks.has_value());
        // Measured once, the blocks must agree with libebur128 on the whole audio to 1e-6 LU.
        EXPECT_NEAR (blocks->integratedLufs(), libebur128Lufs (audio, layout.rate), 1.0e-6);

        for (const double gainDb : {-20.0, -3.0, 6.0})
        {
            auto scaled = audio;
            scaled.applyGain ((float) dbToGain (gainDb));
            // integratedLufs given a linear gain works from the stored blocks, with no reader to
            // read the audio again; the tolerance is 1e-4 LU.
            EXPECT_NEAR (blocks->integratedLufs (dbToGain (gainDb)), libebur128Lufs (scaled, layout.rate),
                         1.0e-4)
                << gainDb << " dB";
        }

        // A loud stretch made louder and measured again, with the blocks it reaches.
        const int from = (int) (1.4 * layout.rate);
        // From 1.4 s for 0.8 s: at 44.1 kHz, samples 61740 to 97019.
        const int count = (int) (0.8 * layout.rate);
        for (int ch = 0; ch < layout.channels; ++ch)
            audio.applyGainRamp (ch, from, count, 1.0f, 3.0f);
        const int hop = blocks->hopLength();
        // Blocks starting up to hopsPerBlock hops before the stretch overlap it, so the range
        // reaches back that far, and on past its end by settlingHops.
        const int first = std::max (0, from / hop - BlockLoudness::hopsPerBlock);
        const int last =
            std::min (blocks->blockCount(), (from + count) / hop + 1 + BlockLoudness::settlingHops);
        // remeasure reads through a reader that now sees the ramp, and must succeed.
        ASSERT_TRUE (blocks->remeasure (first, last, readerOf (audio), nullptr));
        const double changed = libebur128Lufs (audio, layout.rate);
        // After remeasuring, the figure must match libebur128 on the changed audio.
        EXPECT_NEAR (blocks->integratedLufs(), changed, 1.0e-6);
        // The ramp must move the loudness by more than 0.1 LU, or the check above would pass
        // without any remeasuring.
        EXPECT_GT (std::abs (changed - libebur128Lufs (dynamicMaterial (layout.channels, layout.rate, 6.0),
                                                       layout.rate)),
                   0.1);
    }
}

TEST (BlockLoudness, SilenceAndAudioShorterThanABlockHaveNoLoudness)
{
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    const auto silent = BlockLoudness::measure (2, 48000, 48000.0, readerOf (silence), nullptr);
    ASSERT_TRUE (silent.has_value());
    // All blocks fall under the absolute gate, so the integrated loudness is infinite.
    EXPECT_TRUE (std::isinf (silent->integratedLufs()));

    // 0.3 s is shorter than one 400 ms gating block, so no block forms.
    auto shortTone = dynamicMaterial (2, 48000.0, 0.3);
    const auto brief =
        BlockLoudness::measure (2, shortTone.getNumSamples(), 48000.0, readerOf (shortTone), nullptr);
    ASSERT_TRUE (brief.has_value());
    EXPECT_EQ (brief->blockCount(), 0);
    EXPECT_TRUE (std::isinf (brief->integratedLufs()));
}

TEST (BlockLoudness, ACancelledMeasurementGivesNothing)
{
    const auto audio = dynamicMaterial (2, 44100.0, 1.0);
    // The flag is set before the call, so measure gives no value.
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE (
        BlockLoudness::measure (2, audio.getNumSamples(), 44100.0, readerOf (audio), &cancel).has_value());
}

} // namespace tarnwell

/*
 * Builders for DSP tests: silent and seeded random buffers, a bitwise buffer comparison, and
 * StageFixture. StageFixture owns a source, a silent output and a JobProgress, and builds a
 * MasteringContext from them for running a single stage.
 */
#pragma once

#include "chain/MasteringContext.h"
#include "chain/MasteringSettings.h"
#include "passes/JobProgress.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tarnwell::test
{

inline juce::AudioBuffer<float> silence (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // clear is what makes the freshly sized buffer hold zeros.
    buffer.clear();
    return buffer;
}

/** Uniform noise in -amplitude..amplitude, channels differing, from a fixed seed. */
inline juce::AudioBuffer<float> randomSignal (int channels, int samples, juce::int64 seed,
                                              float amplitude = 1.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);
    // One generator fills the channels one after another, so the channels differ and the same seed
    // always gives the same buffer. nextFloat in 0..1 is mapped to -1..1 and then scaled by
    // amplitude.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

inline std::vector<float> randomSamples (int samples, juce::int64 seed, float amplitude = 1.0f)
{
    const auto buffer = randomSignal (1, samples, seed, amplitude);
    // Channel 0 is copied out before the buffer goes out of scope.
    return {buffer.getReadPointer (0), buffer.getReadPointer (0) + samples};
}

/** Whether two buffers hold the same bits. */
inline bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Buffers of different shapes never match. Otherwise each channel's bytes are compared, so 0.0
    // and -0.0 differ while NaNs with identical bits match.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch),
                         (size_t) a.getNumSamples() * sizeof (float)) != 0)
            return false;
    return true;
}

/** A stage context over a source and a silent output, with the band buffers
    (numSamples + taps long) made silent, for running single stages. */
class StageFixture
{
public:
    StageFixture (
        juce::AudioBuffer<float> sourceAudio, int start, int end,
        MasteringSettings stageSettings = MasteringSettings::fromParameters (startupParameterValues),
        double rate = 44100.0)
        : source (std::move (sourceAudio))
        , output (source.getNumChannels(), source.getNumSamples())
    {
        output.clear();
        // The context gets the range start..end, the full sample and channel counts, and four
        // empty band buffers that are sized below.
        context = std::make_unique<MasteringContext> (MasteringContext{progress,
                                                                       source,
                                                                       output,
                                                                       rate,
                                                                       stageSettings,
                                                                       source.getNumSamples(),
                                                                       source.getNumChannels(),
                                                                       start,
                                                                       end,
                                                                       {},
                                                                       {},
                                                                       {},
                                                                       {}});
        // Each band is taps samples longer than the source: 44100 samples with 512 taps would give
        // 44612. Each is then cleared to silence.
        for (auto* band :
             {&context->normalisedInput, &context->bassBand, &context->midBand, &context->highBand})
        {
            band->setSize (source.getNumChannels(), source.getNumSamples() + stageSettings.taps);
            band->clear();
        }
    }

    JobProgress progress;
    juce::AudioBuffer<float> source;
    juce::AudioBuffer<float> output;
    std::unique_ptr<MasteringContext> context;
};

} // namespace tarnwell::test

#pragma once

#include "analysis/FftwPlanner.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace tarnwell::test
{

/** Pink noise made one period at a time in the frequency domain: every bin of
    a period of 2^k samples gets the amplitude of a 3 dB-per-octave fall times
    gainDb (hz), nothing at or above cutoffHz, and a phase from the seed, each
    channel its own. The signal repeats with that period, so its long-term
    spectrum has exactly the shape asked for: the same seed with another
    gainDb is the same noise through an ideal filter. */
inline juce::AudioBuffer<float> shapedNoise (
    int channels, int periodLength, double sampleRate, juce::int64 seed,
    const std::function<double (double)>& gainDb = [] (double) { return 0.0; },
    double cutoffHz = std::numeric_limits<double>::infinity())
{
    std::vector<double> samples ((size_t) periodLength);
    auto* bins = fftw_alloc_complex ((size_t) (periodLength / 2 + 1));
    const auto plan = FftwPlanner::complexToReal (periodLength, bins, samples.data());

    juce::AudioBuffer<float> buffer (channels, periodLength);
    juce::Random random (seed);
    const double twoPi = 6.28318530717958647692;
    for (int ch = 0; ch < channels; ++ch)
    {
        for (int bin = 0; bin <= periodLength / 2; ++bin)
        {
            const double hz = bin * sampleRate / periodLength;
            const double phase = twoPi * random.nextDouble();
            const bool kept = bin > 0 && bin < periodLength / 2 && hz < cutoffHz;
            const double amplitude = kept ? std::pow (10.0, gainDb (hz) / 20.0) / std::sqrt (hz) : 0.0;
            bins[bin][0] = amplitude * std::cos (phase);
            bins[bin][1] = amplitude * std::sin (phase);
        }
        fftw_execute (plan);
        // The unshaped noise comes out near -14 dBFS RMS at 44.1 kHz.
        const double scale = 8.0 / std::sqrt ((double) periodLength);
        for (int i = 0; i < periodLength; ++i)
            buffer.setSample (ch, i, (float) (samples[(size_t) i] * scale));
    }
    FftwPlanner::destroy (plan);
    fftw_free (bins);
    return buffer;
}

} // namespace tarnwell::test

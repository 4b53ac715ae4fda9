#pragma once

// Independent measurements of written deliverables: peaks from libsoxr's
// eight-times oversampling and libebur128, the files read back by JUCE's
// readers, and small signal helpers.

#include "audiofiles/AudioFileExport.h"
#include "passes/Decibels.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwell::test
{

constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

inline double samplePeak (const juce::AudioBuffer<float>& audio)
{
    return audio.getNumSamples() > 0 ? (double) audio.getMagnitude (0, audio.getNumSamples()) : 0.0;
}

/** The highest magnitude of an eight-times oversampled reconstruction (libsoxr,
    very high quality), over all channels, of the audio as it plays: from
    silence and back to it. The silence also keeps the reading clear of
    libsoxr's start, which rings more on a stream's first sample than the same
    step rings anywhere later. */
inline double truePeak8x (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr size_t silence = 1024;
    double peak = 0.0;
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        std::vector<float> played (silence, 0.0f);
        played.insert (played.end(), audio.getReadPointer (ch),
                       audio.getReadPointer (ch) + audio.getNumSamples());
        played.resize (played.size() + silence, 0.0f);
        std::vector<float> upsampled (played.size() * 8 + 64);
        size_t done = 0;
        soxr_oneshot (sampleRate, sampleRate * 8.0, 1, played.data(), played.size(), nullptr,
                      upsampled.data(), upsampled.size(), &done, &io, &quality, nullptr);
        for (size_t i = 0; i < done; ++i)
            peak = std::max (peak, (double) std::abs (upsampled[i]));
    }
    return peak;
}

/** libebur128's true peak over all channels, as a gain. */
inline double ebur128TruePeak (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int channels = audio.getNumChannels();
    auto* state = ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate),
                                EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) (channels * audio.getNumSamples()));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());
    double peak = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, (unsigned int) ch, &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    ebur128_destroy (&state);
    return peak;
}

/** libebur128's integrated loudness of all channels taken together, in LUFS. */
inline double ebur128Loudness (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int channels = audio.getNumChannels();
    auto* state =
        ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_I);
    std::vector<float> interleaved ((size_t) (channels * audio.getNumSamples()));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());
    double lufs = 0.0;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return lufs;
}

struct DecodedFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    juce::String formatName;
};

/** The file as JUCE's reader of format decodes it. */
inline std::optional<DecodedFile> decode (const juce::File& file, AudioFileFormat format)
{
    const auto reader = AudioFileExport::createReader (file, format);
    if (reader == nullptr)
        return std::nullopt;

    DecodedFile decoded{juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples),
                        reader->sampleRate, (int) reader->bitsPerSample, reader->getFormatName()};
    if (!reader->read (&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true))
        return std::nullopt;
    return decoded;
}

/** The lag (of b against a, within maxLag) where their cross-correlation peaks. */
inline int correlationPeakLag (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                               int maxLag)
{
    int bestLag = 0;
    double best = -1.0e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
            for (int i = std::max (0, -lag); i < a.getNumSamples() && i + lag < b.getNumSamples(); ++i)
                sum += (double) a.getSample (ch, i) * b.getSample (ch, i + lag);
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

/** Amplitude of the component at frequency in a stretch of samples, by a
    least-squares fit of a sine and a cosine. */
struct ToneFit
{
    double amplitude = 0.0;
    double residualRms = 0.0;
};

inline ToneFit fitTone (const float* samples, int count, double frequency, double sampleRate)
{
    double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double phase = twoPi * frequency * i / sampleRate;
        const double s = std::sin (phase), c = std::cos (phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += samples[i] * s;
        xc += samples[i] * c;
    }
    const double determinant = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / determinant;
    const double b = (xc * ss - xs * sc) / determinant;

    double residual = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double phase = twoPi * frequency * i / sampleRate;
        const double e = samples[i] - (a * std::sin (phase) + b * std::cos (phase));
        residual += e * e;
    }
    return {std::sqrt (a * a + b * b), std::sqrt (residual / count)};
}

inline double rms (const float* samples, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];
    return count > 0 ? std::sqrt (sum / count) : 0.0;
}

// Hard material for a true-peak ceiling: sample i of channel ch at rate.

/** A square of about 1 kHz at full scale, each channel a sample longer per half. */
inline double fullScaleSquare (int ch, int i, double rate)
{
    const int half = std::max (2, (int) std::lround (rate / 1000.0 / 2.0)) + ch;
    return (i / half) % 2 == 0 ? 1.0 : -1.0;
}

/** A kick and a noise snare, eight beats a second, clipped at full scale. */
inline double clippedDrumLoop (int ch, int i, double rate)
{
    const double t = i / rate;
    const double beat = std::fmod (t, 0.125);
    const double kick =
        std::sin (twoPi * (50.0 + 80.0 * std::exp (-beat * 40.0)) * beat) * std::exp (-beat * 12.0);
    juce::Random random ((juce::int64) i * 7919 + ch);
    const double snare =
        (std::fmod (t + 0.0625, 0.125) < 0.03 ? 1.0 : 0.0) * (random.nextDouble() * 2.0 - 1.0);
    return juce::jlimit (-1.0, 1.0, 3.0 * (kick + 0.6 * snare));
}

/** Dense tones whose true peak lies about 10 dB above a -1 dBTP ceiling. */
inline double tenDecibelsOver (int ch, int i, double rate)
{
    const double t = i / rate;
    const double sum = std::sin (twoPi * 110.0 * t + ch) + 0.7 * std::sin (twoPi * 1234.0 * t) +
                       0.5 * std::sin (twoPi * 5432.1 * t + 0.5 * ch) +
                       0.3 * std::sin (twoPi * 0.4 * rate * t);
    return dbToGain (9.0) * sum / 2.5;
}

/** Naive sawtooths a fifth apart and noise driven into a soft clipper and
    3 dB over full scale, as a loud synth master: content right up to half
    the rate, where reconstructions and meters differ most. */
inline double aliasedSynthAt (int ch, int i, double rate, double drive, double root)
{
    const double t = i / rate;
    const double saws =
        2.0 * std::fmod (root * t + 0.1 * ch, 1.0) + 2.0 * std::fmod (1.4983 * root * t, 1.0) - 2.0;
    juce::Random random ((juce::int64) i * 7919 + ch + 17);
    const double noise = 0.3 * (random.nextDouble() * 2.0 - 1.0);
    return dbToGain (3.0) * std::tanh (drive * (0.5 * saws + noise)) / std::tanh (drive);
}

inline double aliasedSynth (int ch, int i, double rate)
{
    return aliasedSynthAt (ch, i, rate, 4.0, 110.0);
}

} // namespace tarnwell::test

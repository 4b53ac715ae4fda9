/*
 * Builds chirp test signals, decodes whole files through JUCE readers, loads raw file bytes, and
 * scores a decoding against its source as a signal-to-error ratio in dB.
 */
#include "support/EncodedFileChecks.h"

#include <algorithm>
#include <cmath>

namespace tarnwell::test
{

juce::AudioBuffer<float> sweeps (int channels, double rate, int seconds)
{
    // At 48000 Hz for one second this is 48123 samples; a fractional rate is truncated to an int
    // first.
    const int length = seconds * (int) rate + 123;
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
    {
        const double from = 110.0 * (ch + 1);
        const double to = 3000.0 - 500.0 * ch;
        const double duration = length / rate;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // Phase of a linear chirp whose frequency runs from `from` to `to` across the whole
            // buffer: 110 to 3000 Hz on channel 0, 220 to 2500 Hz on channel 1.
            const double phase =
                2.0 * juce::MathConstants<double>::pi * (from * t + 0.5 * (to - from) / duration * t * t);
            buffer.setSample (ch, i, (float) (0.5 * std::sin (phase)));
        }
    }
    return buffer;
}

juce::AudioBuffer<float> readAll (std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (!reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true))
        return {};
    return decoded;
}

double residualDb (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<float>& source)
{
    double signal = 0.0;
    double error = 0.0;
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
        {
            const double s = source.getSample (ch, i);
            const double e = decoded.getSample (ch, i) - s;
            signal += s * s;
            error += e * e;
        }
    // The 1e-30 floor keeps an exact match finite: a source of energy 1 with no error scores 300
    // dB.
    return 10.0 * std::log10 (signal / std::max (error, 1e-30));
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

} // namespace tarnwell::test

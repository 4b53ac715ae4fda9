#include "outputstage/Quantiser.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

namespace
{
    /** splitmix64: a fast generator whose every state gives a well-mixed output. */
    std::uint64_t nextRandom (std::uint64_t& state)
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1) with 53 bits. */
    double uniform (std::uint64_t& state)
    {
        return (double) (nextRandom (state) >> 11) * 0x1.0p-53;
    }

    /** FNV-1a over text: the same on every machine. */
    std::uint64_t hashOf (const juce::String& text)
    {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
        {
            hash ^= (unsigned char) *c;
            hash *= 0x100000001B3ull;
        }
        return hash;
    }
} // namespace

Quantiser::Quantiser (int channels, int bitsPerSample, bool dither, std::uint64_t seed)
    : scale (std::ldexp (1.0, bitsPerSample - 1))
    , lowest (-scale)
    , highest (scale - 1.0)
    , dithered (dither)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        std::uint64_t mixer = seed ^ (0xD1B54A32D192ED03ull * (std::uint64_t) (ch + 1));
        streams.push_back (nextRandom (mixer));
    }
}

std::uint64_t Quantiser::seedFor (const OutputSettings& settings, double sampleRate, int length)
{
    return hashOf (juce::String (settings.bitsPerSample) + " bits, " +
                   juce::String (std::llround (sampleRate)) + " Hz, " + juce::String (length) + " samples, " +
                   settings.describeSampleSettings());
}

double Quantiser::nextDither (int channel)
{
    // The difference of two uniform values: triangular over -1..1 step.
    auto& state = streams[(size_t) channel];
    return uniform (state) - uniform (state);
}

void Quantiser::quantise (int channel, const float* input, int* output, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Drawn for every sample, so each sample's dither depends on its index only.
        const double dither = dithered ? nextDither (channel) : 0.0;
        if (input[i] == 0.0f)
        {
            output[i] = 0;
            continue;
        }
        // Ties to even: at 24 bits half of a float's values between 0.5 and 1 lie
        // exactly between two steps, and rounding those all one way would bias.
        const double value = std::nearbyint ((double) input[i] * scale + dither);
        output[i] = std::isnan (value) ? 0 : (int) std::clamp (value, lowest, highest);
    }
}

} // namespace tarnwell

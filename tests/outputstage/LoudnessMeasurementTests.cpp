// Several measurements taken as one programme, as an album is measured.

#include "outputstage/LoudnessMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell
{
namespace
{
    /** A 997 Hz stereo sine of amplitude; 0.1 measures -20.0 LUFS. */
    juce::AudioBuffer<float> sine (double amplitude, int samples, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i,
                                  (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi *
                                                                 997.0 * i / sampleRate)));
        return buffer;
    }

    std::unique_ptr<LoudnessMeasurement> measured (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        auto measurement = std::make_unique<LoudnessMeasurement> (
            audio.getNumChannels(), sampleRate, LoudnessMeasurement::Extent::integratedOnly);
        measurement->add (audio, 0, audio.getNumSamples());
        return measurement;
    }
} // namespace

TEST (LoudnessMeasurement, SeveralPiecesAreGatedAsOneProgramme)
{
    // -20 and -30 LUFS, two seconds each, at different rates: their blocks average
    // to 10 log10 ((0.01 + 0.001) / 2) = -22.6 LUFS; both lie above the relative gate.
    const auto loud = measured (sine (0.1, 96000, 48000.0), 48000.0);
    const auto quiet = measured (sine (0.1 / std::sqrt (10.0), 88200, 44100.0), 44100.0);
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    const auto silent = measured (silence, 44100.0);
    const auto expected = 10.0 * std::log10 ((0.01 + 0.001) / 2.0);

    EXPECT_NEAR (*LoudnessMeasurement::integratedLufsOf ({loud.get(), quiet.get()}), expected, 0.05);
    EXPECT_NEAR (*LoudnessMeasurement::integratedLufsOf ({loud.get(), quiet.get(), silent.get()}), expected,
                 0.05)
        << "silence counts as nothing";
    EXPECT_NEAR (*LoudnessMeasurement::integratedLufsOf ({loud.get()}), -20.0, 0.05);
    EXPECT_TRUE (std::isinf (*LoudnessMeasurement::integratedLufsOf ({silent.get()})));
    EXPECT_FALSE (LoudnessMeasurement::integratedLufsOf ({}).has_value());
}

} // namespace tarnwell

// The true-peak detector held from both sides against independent meters:
// libsoxr's eight-times reconstruction and libebur128's true peak.

#include "outputstage/TruePeakDetector.h"
#include "passes/Decibels.h"
#include "support/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarnwell
{
namespace
{
    using test::twoPi;

    /** The highest peak the detector reads in audio as it plays, from silence and back to it. */
    double detectorPeak (const juce::AudioBuffer<float>& audio)
    {
        const TruePeakDetector detector;
        const int length = audio.getNumSamples();
        const int reach = TruePeakDetector::halfSpan;
        std::vector<float> peaks ((size_t) (length + 2 * reach), 0.0f);
        detector.measure (
            audio.getNumChannels(), length, -reach, length + reach,
            [&audio] (int channel, int start, int count, float* destination)
            { std::copy_n (audio.getReadPointer (channel, start), count, destination); },
            peaks.data());
        return (double) *std::max_element (peaks.begin(), peaks.end());
    }

    /** A steady tone of cycles per sample, faded in and out over a tenth of its
        length so that its ends ring no higher than the tone. */
    juce::AudioBuffer<float> fadedTone (double cyclesPerSample, double phase, double amplitude)
    {
        const int length = 8192;
        const int fade = length / 10;
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
        {
            const double edge = std::min (1.0, std::min (i, length - 1 - i) / (double) fade);
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge);
            audio.setSample (0, i,
                             (float) (amplitude * window * std::cos (twoPi * cyclesPerSample * i + phase)));
        }
        return audio;
    }
} // namespace

TEST (TruePeakDetector, ReadsTonesAsTheIndependentMetersDoFromBothSides)
{
    // The detector reads the highest of its reconstructions, so that no meter
    // finds a peak it missed: where libebur128's short filters overshoot a tone
    // (at four times the rate below 96 kHz, at twice from 96 kHz up) it reads
    // as high as they do, elsewhere what libsoxr's eight-times reconstruction
    // reads. Within its 0.03 dB either way, for tones up to 0.45 of the rate.
    const double allowedDb = 0.03;
    const auto highestMeter = [] (const juce::AudioBuffer<float>& audio)
    {
        return std::max ({test::truePeak8x (audio, 44100.0), test::ebur128TruePeak (audio, 44100.0),
                          test::ebur128TruePeak (audio, 96000.0)});
    };

    for (const double frequency : {0.013, 0.0455, 0.1094, 0.1662, 0.2301, 0.2656, 0.3011, 0.3295, 0.3863,
                                   0.4147, 0.4289, 0.4475, 0.45})
        for (const double phase : {0.0, 0.7, 2.1})
        {
            SCOPED_TRACE (juce::String (frequency) + " of the rate, phase " + juce::String (phase));
            const auto tone = fadedTone (frequency, phase, 0.5);
            EXPECT_NEAR (gainToDb (detectorPeak (tone)), gainToDb (highestMeter (tone)), allowedDb);
        }
}

} // namespace tarnwell

// The true-peak limiter's check: what its last round leaves over the aim is
// trimmed off, so that its own reading of what it writes ends at the aim.

#include "outputstage/TruePeakDetector.h"
#include "outputstage/TruePeakLimiter.h"
#include "passes/Decibels.h"
#include "support/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace tarnwell
{
namespace
{
    /** The highest peak the limiter's detector reads in audio as it plays, from silence and back to it. */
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

    juce::AudioBuffer<float> limitedBy (const TruePeakLimiter& limiter,
                                        const juce::AudioBuffer<float>& source)
    {
        juce::AudioBuffer<float> out (source.getNumChannels(), source.getNumSamples());
        limiter.apply (source, 1.0, out);
        return out;
    }
} // namespace

TEST (TruePeakLimiter, TheTrimAfterTheLastRoundBringsItsOwnReadingToTheAim)
{
    // With no rounds of the check, the trim meets the whole excess by which the
    // curve's own motion lifts the limited signal over the aim: measurable on
    // loud material that changes from sample to sample.
    struct Case
    {
        const char* what;
        std::function<double (juce::Random&, int i)> sample;
    };
    const Case cases[] = {
        {"alternating samples over full scale with noise", [] (juce::Random& random, int i)
         { return (i % 2 == 0 ? 1.1 : -1.1) + 0.3 * (random.nextDouble() - 0.5); }},
        {"white noise 10 dB over full scale",
         [] (juce::Random& random, int) { return 3.0 * (random.nextDouble() * 2.0 - 1.0); }},
    };

    const double rate = 44100.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Random random (5);
        juce::AudioBuffer<float> input (2, (int) (0.25 * rate));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, (float) c.sample (random, i));

        TruePeakLimiter limiter (-1.0, rate);
        limiter.setCheckRounds (0);
        ASSERT_TRUE (limiter.analyse (input, nullptr));
        limiter.computeGains (1.0);
        const double aim = limiter.getAimGain();
        EXPECT_GT (detectorPeak (limitedBy (limiter, input)), aim * dbToGain (0.002))
            << "the trim has an excess to take off";

        bool cancelled = false;
        EXPECT_TRUE (limiter.verify (input, 1.0, nullptr, cancelled));
        EXPECT_FALSE (cancelled);
        const double trimmed = detectorPeak (limitedBy (limiter, input));
        EXPECT_LE (trimmed, aim);
        EXPECT_GE (trimmed, aim * dbToGain (-0.01)) << "the trim takes off the excess, not more";
    }
}

} // namespace tarnwell

/*
 * Searches for a pre-gain that brings a track, after a true-peak limiter's gain curve, to a
 * loudness target. find measures the untouched source once and then loops. Each pass caps the gain
 * with raiseLimitDb, has the limiter compute its curve for that gain, measures again through
 * measureLimited and adds the remaining error in dB to the gain. The limiter's curve therefore
 * matches the last gain tried, which is the one returned.
 */
#include "dsp/LoudnessTargeter.h"

#include "dsp/Decibels.h"
#include "dsp/LoudnessMeasurement.h"
#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwell
{

namespace
{
    // The source is copied through one reused block of this many frames, so the meter sees the
    // limited signal without a full-length copy.
    constexpr int framesPerBlock = 8192;

    /** The highest pre-gain in dB at which the limiter's deepest reduction stays
        within the cap; unlimited without a limiter. */
    double raiseLimitDb (const TruePeakLimiter* limiter)
    {
        if (limiter == nullptr || limiter->getHighestPeak() <= 0.0)
            return std::numeric_limits<double>::infinity();
        // Worked example: with an aim gain of 0.5 (about -6 dB) and a highest peak of 2.0 (about
        // +6 dB), the limit is 3 - 6 - 6 = -9 dB. find clamps that to 0, so such a track is never
        // raised.
        return LoudnessTargeter::maximumRaiseReductionDb + gainToDb (limiter->getAimGain()) -
               gainToDb (limiter->getHighestPeak());
    }
} // namespace

std::optional<double> LoudnessTargeter::measureLimited (const juce::AudioBuffer<float>& source,
                                                        double sampleRate, double preGain,
                                                        const TruePeakLimiter* limiter,
                                                        const std::atomic<bool>* cancel)
{
    const int channels = source.getNumChannels();
    LoudnessMeasurement meter (channels, sampleRate, LoudnessMeasurement::Extent::integratedOnly);
    if (!meter.isValid())
        return std::nullopt;

    juce::AudioBuffer<float> block (channels, framesPerBlock);
    for (int start = 0; start < source.getNumSamples(); start += framesPerBlock)
    {
        if (cancel != nullptr && cancel->load())
            return std::nullopt;

        // The last block may be partial: 20000 samples are read as 8192, 8192 and 3616.
        const int count = std::min (framesPerBlock, source.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = source.getReadPointer (ch, start);
            auto* out = block.getWritePointer (ch);
            for (int i = 0; i < count; ++i)
                out[i] = TruePeakLimiter::limited (in[i], preGain,
                                                   limiter != nullptr ? limiter->gainAt (start + i) : 1.0f);
        }
        if (!meter.add (block, 0, count))
            return std::nullopt;
    }
    return meter.integratedLufs();
}

std::optional<LoudnessTargeter::Outcome> LoudnessTargeter::find (const juce::AudioBuffer<float>& source,
                                                                 double sampleRate,
                                                                 const LoudnessTarget& target,
                                                                 TruePeakLimiter* limiter,
                                                                 const std::atomic<bool>* cancel)
{
    Outcome outcome;
    const auto original = measureLimited (source, sampleRate, 1.0, nullptr, cancel);
    if (!original.has_value())
        return std::nullopt;
    outcome.measurements = 1;
    outcome.achievedLufs = *original;

    // A loudness that is not finite, such as minus infinity for silence, cannot be moved by any
    // gain.
    if (!std::isfinite (*original))
    {
        // Silence stays silent: no gain brings it anywhere.
        outcome.reached = false;
        if (limiter != nullptr)
            limiter->computeGains (1.0);
        return outcome;
    }

    // The limit is clamped at 0 dB, so the cap never forces a cut; gains below zero pass through
    // untouched.
    const double limitDb = std::max (0.0, raiseLimitDb (limiter));
    const double goal = target.getLufs();
    const double closeEnough = target.getToleranceLu() / 2.0;
    double gainDb = goal - *original;

    // pass runs from 0 to maximumCorrections, so at most five limited measurements follow the
    // first, six in all. Example: a source at -20 LUFS with a goal of -14 starts at 6 dB; if
    // limiting leaves -15.2, the error of 1.2 makes the next try 7.2 dB.
    for (int pass = 0; pass <= maximumCorrections; ++pass)
    {
        const bool capped = gainDb > limitDb;
        gainDb = std::min (gainDb, limitDb);
        outcome.preGain = dbToGain (gainDb);

        if (limiter != nullptr)
            limiter->computeGains (outcome.preGain);
        const auto measured = measureLimited (source, sampleRate, outcome.preGain, limiter, cancel);
        if (!measured.has_value())
            return std::nullopt;
        ++outcome.measurements;
        outcome.achievedLufs = *measured;

        const double error = goal - *measured;
        // The loop stops once the result is within half the tolerance, or when the gain was capped
        // and the result is still too quiet, since more gain would only be capped again.
        if (std::abs (error) <= closeEnough || (capped && error > 0.0))
            break;
        gainDb += error;
    }

    // reached uses the full tolerance, so a result between half and full tolerance after the last
    // pass still counts as reached.
    outcome.reached = std::abs (goal - outcome.achievedLufs) <= target.getToleranceLu();
    return outcome;
}

} // namespace tarnwell

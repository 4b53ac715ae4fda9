/*
 * Finds the pre-gain that brings a track to a loudness target once the true-peak limiter has
 * acted. The track's block loudness is measured once; each later measurement copies those blocks,
 * scales them all by the trial gain, and measures again only the blocks near samples where the
 * limiter's curve differs from 1. find loops over these measurements, correcting the gain in dB,
 * and leaves the limiter's curve computed for the gain it returns.
 */
#include "outputstage/LoudnessTargeter.h"

#include "outputstage/TruePeakLimiter.h"
#include "passes/Decibels.h"
#include "passes/TrackMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwell
{

namespace
{
    /** The highest pre-gain in dB at which the limiter's deepest reduction stays
        within the cap; unlimited without a limiter. */
    double raiseLimitDb (const TruePeakLimiter* limiter)
    {
        // Without a limiter, or with no peak above zero, raising has no cap.
        if (limiter == nullptr || limiter->getHighestPeak() <= 0.0)
            return std::numeric_limits<double>::infinity();
        // For example, with an aim gain of 0 dB and a highest peak of -4 dB the cap is 3 + 0 + 4 =
        // 7 dB: a pre-gain of 7 dB lifts that peak 3 dB past the aim.
        return LoudnessTargeter::maximumRaiseReductionDb + gainToDb (limiter->getAimGain()) -
               gainToDb (limiter->getHighestPeak());
    }
} // namespace

LoudnessTargeter::LoudnessTargeter (const juce::AudioBuffer<float>& audio, BlockLoudness measured)
    : source (&audio)
    , original (std::move (measured))
{
}

std::optional<LoudnessTargeter> LoudnessTargeter::measure (const juce::AudioBuffer<float>& source,
                                                           double sampleRate, const std::atomic<bool>* cancel)
{
    const auto read = [&source] (int channel, int start, int count, float* destination)
    { std::copy_n (source.getReadPointer (channel, start), count, destination); };
    auto blocks =
        BlockLoudness::measure (source.getNumChannels(), source.getNumSamples(), sampleRate, read, cancel);
    if (!blocks.has_value())
        return std::nullopt;
    return LoudnessTargeter (source, std::move (*blocks));
}

std::vector<bool> LoudnessTargeter::blocksTheCurveReaches (const TruePeakLimiter& limiter) const
{
    const int length = source->getNumSamples();
    const int hop = original.hopLength();
    // One flag per hop; the ceiling division gives a final partial hop its own flag, e.g. 10
    // samples with a hop of 4 give 3 hops.
    std::vector<bool> hopActs ((size_t) ((length + hop - 1) / hop), false);
    // Hop by hop, looking at the resident part of a long track's curve between
    // pieces of about TrackMemory::valuesPerBound values.
    const auto hopsPerBound = (size_t) std::max (1, (int) TrackMemory::valuesPerBound / hop);
    for (size_t h = 0; h < hopActs.size(); ++h)
    {
        // The last hop stops at the track's end rather than at a full hop.
        const int to = std::min (length, ((int) h + 1) * hop);
        for (int i = (int) h * hop; i < to; ++i)
            if (limiter.gainAt (i) != 1.0f)
            {
                hopActs[h] = true;
                break;
            }
        if (h % hopsPerBound == 0)
            TrackMemory::boundResident();
    }

    std::vector<bool> reached ((size_t) original.blockCount(), false);
    for (int block = 0; block < original.blockCount(); ++block)
    {
        // Block b covers hops b to b + hopsPerBlock - 1, and the settlingHops before it are
        // counted too; both ends are clamped to the track.
        const int first = std::max (0, block - BlockLoudness::settlingHops);
        const int last = std::min ((int) hopActs.size(), block + BlockLoudness::hopsPerBlock);
        reached[(size_t) block] =
            std::any_of (hopActs.begin() + first, hopActs.begin() + last, [] (bool acts) { return acts; });
    }
    return reached;
}

std::optional<double> LoudnessTargeter::measureLimited (double preGain, const TruePeakLimiter* limiter,
                                                        const std::atomic<bool>* cancel) const
{
    // A gain scales every block's energy; the blocks the curve reaches are
    // measured again as they are written.
    auto blocks = original;
    // Scaling the copy keeps the source's own measurement intact for every later trial.
    blocks.scale (preGain);
    if (limiter == nullptr)
        return blocks.integratedLufs();

    // Yields the samples as the limiter would write them for this pre-gain, so nothing is written
    // to a buffer.
    const auto read = [&] (int channel, int start, int count, float* destination)
    {
        const auto* in = source->getReadPointer (channel, start);
        for (int i = 0; i < count; ++i)
            destination[i] = TruePeakLimiter::limited (in[i], preGain, limiter->gainAt (start + i));
    };
    if (!blocks.remeasure (blocksTheCurveReaches (*limiter), read, cancel))
        return std::nullopt;
    // A cancel seen after remeasuring still yields nothing, so a partly remeasured result is never
    // returned.
    if (cancel != nullptr && cancel->load())
        return std::nullopt;
    return blocks.integratedLufs();
}

std::optional<LoudnessTargeter::Outcome> LoudnessTargeter::find (const LoudnessTarget& target,
                                                                 TruePeakLimiter* limiter,
                                                                 const std::atomic<bool>* cancel) const
{
    Outcome outcome;
    const double originalLoudness = originalLufs();
    // The source's own measurement counts as the first.
    outcome.measurements = 1;
    outcome.achievedLufs = originalLoudness;

    if (!std::isfinite (originalLoudness))
    {
        // Silence stays silent: no gain brings it anywhere.
        outcome.reached = false;
        // The curve is still computed at unity, so the caller finds it ready for the returned gain
        // of 1.
        if (limiter != nullptr)
            limiter->computeGains (1.0);
        return outcome;
    }

    // The cap never goes below 0 dB, so an over-loud peak cannot force a cut; a negative gain
    // passes under the cap unchanged.
    const double limitDb = std::max (0.0, raiseLimitDb (limiter));
    const double goal = target.getLufs();
    // The loop aims for half the tolerance, leaving margin for the final check against the whole
    // tolerance.
    const double closeEnough = target.getToleranceLu() / 2.0;
    double gainDb = goal - originalLoudness;

    // At most maximumCorrections + 1 trials, each measured once.
    for (int pass = 0; pass <= maximumCorrections; ++pass)
    {
        const bool capped = gainDb > limitDb;
        gainDb = std::min (gainDb, limitDb);
        outcome.preGain = dbToGain (gainDb);

        // The curve is recomputed before each measurement, so it always matches outcome.preGain,
        // even when the loop ends by running out of passes.
        if (limiter != nullptr)
            limiter->computeGains (outcome.preGain);
        const auto measured = measureLimited (outcome.preGain, limiter, cancel);
        if (!measured.has_value())
            return std::nullopt;
        ++outcome.measurements;
        outcome.achievedLufs = *measured;

        const double error = goal - *measured;
        // When the gain is already capped and the result is still too quiet, more gain cannot be
        // given, so it stops.
        if (std::abs (error) <= closeEnough || (capped && error > 0.0))
            break;
        // For example, goal -14, source -20: the first trial is +6 dB; if the limiter leaves
        // -14.8, the error of 0.8 makes the next trial +6.8 dB.
        gainDb += error;
    }

    outcome.reached = std::abs (goal - outcome.achievedLufs) <= target.getToleranceLu();
    return outcome;
}

} // namespace tarnwell

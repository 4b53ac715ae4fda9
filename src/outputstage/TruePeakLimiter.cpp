#include "outputstage/TruePeakLimiter.h"

#include "passes/ChannelPasses.h"
#include "passes/Decibels.h"
#include "passes/LargeBuffers.h"
#include "passes/TrackMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tarnwell
{

namespace
{
    /** A recovering gain this close to 1 is 1, so that the release ends in
        samples that pass unchanged rather than in a long tail of tiny changes. */
    constexpr double unityTolerance = 1.0e-6;

    /** Rounds after which the curve is lowered by the square of the excess, so
        that the rare cases that need many rounds end sooner. */
    constexpr int gentleRounds = 4;

    /** The nearest float at or below value (0 <= value <= 1): rounding a gain
        to float must not lift it above what the peak allows. */
    float roundedDown (double value)
    {
        // Without a branch, since which way the rounding goes is a coin toss.
        // Where it went up the float is above 0, and one step down is the
        // float below.
        const auto gain = (float) value;
        return std::bit_cast<float> (std::bit_cast<uint32_t> (gain) - (uint32_t) ((double) gain > value));
    }

    bool stopRequested (const std::atomic<bool>* cancel)
    {
        return cancel != nullptr && cancel->load();
    }

    /** Intervals whose check is decided together: a block is reconstructed
        only when its bound does not keep it below the aim. */
    constexpr int boundBlock = 128;

    /** The detector reads this many samples on each side of an interval,
        the neighbours its crests are fitted through included. */
    constexpr int detectorReach = TruePeakDetector::halfSpan + 2;
    static_assert (detectorReach <= boundBlock, "a block's bound reads its two neighbours only");

    /** Intervals either side of the track whose reconstruction still reads its
        samples: where it rings as it starts from silence and returns to it. */
    constexpr int edgeIntervals = TruePeakDetector::halfSpan;

    /** The interval inside the track that stands for interval index outside it. */
    int insideTrack (int index, int length)
    {
        return std::clamp (index, 0, length - 1);
    }

    /** Where the check's reconstruction of intervals up to to stops: one
        interval further, whose first point may refine a crest for the last
        one, and no further than the ringing after the track. */
    int measuredEnd (int to, int length)
    {
        return std::min (length + edgeIntervals, to + 1);
    }

    /** Covers the float rounding of the limited samples and of the bound itself. */
    constexpr double boundRounding = 1.0e-5;

    /** The last width reductions (1 - gain) pushed, and their average as a
        gain. Every reduction is one minus a float gain, a multiple of 2^-24
        below 1, so the running sum of a window of them is exact: the average
        depends on the window alone, not on where the sweep began, and where
        every value in the window is 0 the gain is exactly 1. */
    class ReductionWindow
    {
    public:
        explicit ReductionWindow (int width)
            : values ((size_t) width, 0.0f)
            , perValue (1.0 / width)
        {
        }

        void push (float reduction)
        {
            sum += (double) reduction - (double) values[slot];
            values[slot] = reduction;
            slot = slot + 1 == values.size() ? 0 : slot + 1;
        }

        float gain() const { return (float) (1.0 - sum * perValue); }

    private:
        TruePeakLimiter::Curve values;
        double perValue;
        double sum = 0.0;
        size_t slot = 0;
    };

    /** The largest and smallest of values[from, to), all at or above zero.
        Such floats order as their bit patterns do, and integer extremes
        vectorise where float ones, which must mind NaNs, do not. */
    std::pair<float, float> extremes (const TruePeakLimiter::Curve& values, int from, int to)
    {
        uint32_t highest = 0;
        uint32_t lowest = std::numeric_limits<uint32_t>::max();
        for (int i = from; i < to; ++i)
        {
            const auto bits = std::bit_cast<uint32_t> (values[(size_t) i]);
            highest = std::max (highest, bits);
            lowest = std::min (lowest, bits);
        }
        return {std::bit_cast<float> (highest), std::bit_cast<float> (lowest)};
    }

    /** The largest magnitude of samples[from, to), by the same means; a NaN
        counts as larger than any number. */
    float largestMagnitude (const float* samples, int from, int to)
    {
        uint32_t highest = 0;
        for (int i = from; i < to; ++i)
            highest = std::max (highest, std::bit_cast<uint32_t> (samples[i]) & 0x7fffffffu);
        return std::bit_cast<float> (highest);
    }

    /** Blocks of intervals a sweep over the blocks takes between two calls of boundResident. */
    constexpr int blocksPerBound = (int) TrackMemory::valuesPerBound / boundBlock;

    /** The largest of values, the first one when several are (as std::max_element
        finds it); 0 for none. Piece by piece, so that a long track's resident
        part stays bounded. */
    float largestOf (const TruePeakLimiter::Curve& values)
    {
        if (values.empty())
            return 0.0f;
        float largest = values.front();
        TrackMemory::inPieces (values.size(),
                               [&] (size_t from, size_t to)
                               {
                                   for (size_t i = from; i < to; ++i)
                                       if (largest < values[i])
                                           largest = values[i];
                               });
        return largest;
    }

} // namespace

TruePeakLimiter::TruePeakLimiter (double ceilingDbtp, double sampleRate)
    : aim (dbToGain (ceilingDbtp - marginDb))
    , releaseCoefficient (std::exp (-1.0 / (releaseSeconds * sampleRate)))
    , smoothing (std::max (1, (int) std::lround (smoothingSeconds * sampleRate)))
{
}

bool TruePeakLimiter::analyse (const juce::AudioBuffer<float>& source, const std::atomic<bool>* cancel)
{
    const int length = source.getNumSamples();
    LargeBuffers::fill (peaks, (size_t) length, 0.0f);
    LargeBuffers::fill (gains, (size_t) length, 1.0f);

    const auto read = [&source] (int channel, int start, int count, float* destination)
    { std::copy_n (source.getReadPointer (channel, start), count, destination); };

    // Pieces of the track on this thread and a helper, each writing its own
    // intervals' peaks.
    constexpr int chunk = 1 << 16;
    std::atomic<bool> stopped{false};
    ChannelPasses::forEachChannel ((length + chunk - 1) / chunk,
                                   [&] (int piece, bool)
                                   {
                                       if (stopped.load() || stopRequested (cancel))
                                       {
                                           stopped.store (true);
                                           return;
                                       }
                                       const int start = piece * chunk;
                                       const int end = std::min (length, start + chunk);
                                       detector.measure (source.getNumChannels(), length, start, end, read,
                                                         peaks.data() + start);
                                   });
    if (stopped.load())
        return false;
    foldEdgePeaks (source.getNumChannels(), length, read);

    highestPeak = (double) largestOf (peaks);
    return true;
}

void TruePeakLimiter::foldEdgePeaks (int channels, int length, const TruePeakDetector::SignalReader& read)
{
    // A player starts the track from silence and returns to it, and a meter
    // reconstructs those steps as well: the ringing before the first sample
    // and after the last counts as a peak of the first and the last interval,
    // whose gain the curve holds over the samples that ring.
    if (length == 0)
        return;
    Curve edge ((size_t) edgeIntervals, 0.0f);
    detector.measure (channels, length, -edgeIntervals, 0, read, edge.data());
    peaks.front() = std::max (peaks.front(), *std::max_element (edge.begin(), edge.end()));
    std::fill (edge.begin(), edge.end(), 0.0f);
    detector.measure (channels, length, length, length + edgeIntervals, read, edge.data());
    peaks.back() = std::max (peaks.back(), *std::max_element (edge.begin(), edge.end()));
}

TruePeakLimiter::Release TruePeakLimiter::releaseStep (double previous, float peak, double preGain) const
{
    // Kept as the reduction 1 - gain, so that the step that carries the state
    // on is one product and one maximum; the gain each peak needs is worked
    // out beside it.
    const double scaledPeak = preGain * (double) peak;
    const double needed = std::min (1.0, aim / scaledPeak); // 1 for silence too
    const double decayed = previous * releaseCoefficient;
    const double released = decayed < unityTolerance ? 0.0 : decayed;
    const double next = std::max (1.0 - needed, released);
    return {next, roundedDown (std::min (1.0 - next, needed))};
}

void TruePeakLimiter::computeGains (double preGain)
{
    // The gain each interval needs, then the release: after a dip the gain
    // returns towards 1 no faster than the release allows. Then the hold and
    // the smoothing.
    curvePreGain = preGain;
    LargeBuffers::fill (releaseCheckpoints, (peaks.size() + checkpointSpacing - 1) / checkpointSpacing, 0.0);
    const size_t length = peaks.size();
    if (preGain * highestPeak <= aim)
    {
        // No peak needs a reduction: the curve is 1 throughout, as the release
        // and the smoothing would leave it.
        LargeBuffers::fill (gains, length, 1.0f);
        return;
    }
    if (length < 2 * halvesFrom)
    {
        release (0, length, 0.0);
        smoothRange (0, length, {}, {});
        return;
    }

    // In two halves, one on each thread. The second half's release starts
    // from the state a warm-up before the middle reaches from no reduction;
    // where that differs from the first half's state at the middle, the
    // release runs on from the middle until the two states meet, after which
    // the curves are the same. The smoothing reads only its own half and
    // copies of the values each side of the middle, taken before either half
    // is written, so the curve is the one a single sweep gives, bit for bit.
    const size_t middle = length / 2 / checkpointSpacing * checkpointSpacing;
    double stateAtMiddle = 0.0;
    double guessAtMiddle = 0.0;
    ChannelPasses::forEachChannel (2,
                                   [&] (int half, bool)
                                   {
                                       if (half == 0)
                                           stateAtMiddle = release (0, middle, 0.0);
                                       else
                                       {
                                           guessAtMiddle = settle (middle - releaseWarmUp, middle);
                                           release (middle, length, guessAtMiddle);
                                       }
                                   });
    if (stateAtMiddle != guessAtMiddle)
        releaseUntilMet (middle, stateAtMiddle);

    const auto reach = (size_t) smoothingReach();
    const Curve beforeMiddle (gains.begin() + (std::ptrdiff_t) (middle - reach),
                              gains.begin() + (std::ptrdiff_t) middle);
    const Curve afterMiddle (gains.begin() + (std::ptrdiff_t) middle,
                             gains.begin() + (std::ptrdiff_t) std::min (length, middle + reach));
    ChannelPasses::forEachChannel (2,
                                   [&] (int half, bool)
                                   {
                                       if (half == 0)
                                           smoothRange (0, middle, {}, afterMiddle);
                                       else
                                           smoothRange (middle, length, beforeMiddle, {});
                                   });
}

double TruePeakLimiter::release (size_t from, size_t to, double state)
{
    for (size_t i = from; i < to; ++i)
    {
        if (i % checkpointSpacing == 0)
            releaseCheckpoints[i / checkpointSpacing] = state;
        const auto step = releaseStep (state, peaks[i], curvePreGain);
        state = step.state;
        gains[i] = step.gain;
        if ((i & (size_t) boundingMask) == 0)
            TrackMemory::boundResident();
    }
    return state;
}

double TruePeakLimiter::settle (size_t from, size_t to) const
{
    double state = 0.0;
    for (size_t i = from; i < to; ++i)
        state = releaseStep (state, peaks[i], curvePreGain).state;
    return state;
}

void TruePeakLimiter::releaseUntilMet (size_t from, double state)
{
    for (size_t i = from; i < peaks.size(); ++i)
    {
        if (i % checkpointSpacing == 0)
        {
            if (i > from && releaseCheckpoints[i / checkpointSpacing] == state)
                return;
            releaseCheckpoints[i / checkpointSpacing] = state;
        }
        const auto step = releaseStep (state, peaks[i], curvePreGain);
        state = step.state;
        gains[i] = step.gain;
        if ((i & (size_t) boundingMask) == 0)
            TrackMemory::boundResident();
    }
}

void TruePeakLimiter::smoothRange (size_t from, size_t to, Curve before, const Curve& after)
{
    // Piece by piece, each with the released values within the smoothing's
    // reach on both sides, of which only its own smoothed values are kept. A
    // piece's values before it come from before (the values before from, or
    // those the previous piece kept aside before writing), those after it from
    // the curve, or after beyond to; the track's own ends are ends.
    const size_t length = gains.size();
    const auto reach = (size_t) smoothingReach();
    Curve piece;
    for (size_t start = from; start < to; start += smoothingPiece)
    {
        const size_t end = std::min (to, start + smoothingPiece);
        const size_t contextStart = start - std::min (start, reach);
        const size_t contextEnd = std::min (length, end + reach);

        piece.assign (before.end() - (std::ptrdiff_t) (start - contextStart), before.end());
        piece.insert (piece.end(), gains.begin() + (std::ptrdiff_t) start,
                      gains.begin() + (std::ptrdiff_t) std::min (contextEnd, to));
        if (contextEnd > to)
            piece.insert (piece.end(), after.begin(), after.begin() + (std::ptrdiff_t) (contextEnd - to));
        holdAndSmooth (piece);

        if (end < to)
            before.assign (gains.begin() + (std::ptrdiff_t) (end - std::min (end - start, reach)),
                           gains.begin() + (std::ptrdiff_t) end);
        std::copy (piece.begin() + (std::ptrdiff_t) (start - contextStart),
                   piece.begin() + (std::ptrdiff_t) (end - contextStart),
                   gains.begin() + (std::ptrdiff_t) start);
    }
}

void TruePeakLimiter::recomputeAround (RaisedPeaks& raised, std::vector<bool>& changedBlocks)
{
    // Raising peaks changes the released curve from the first raised one on,
    // until it meets the curve the old peaks gave (run alongside from the same
    // state); the smoothing reaches smoothingReach further either way. Each
    // stretch starts from the release's state at a checkpoint far enough
    // before it and is smoothed with context on both sides.
    std::sort (raised.begin(), raised.end());
    const int length = (int) peaks.size();
    const int reach = smoothingReach();
    Curve stretch;
    size_t next = 0;
    while (next < raised.size())
    {
        const int checkpoint = std::max (0, raised[next].first - 2 * reach) / (int) checkpointSpacing;
        const int from = checkpoint * (int) checkpointSpacing;
        double state = releaseCheckpoints[(size_t) checkpoint];
        double oldState = state;
        const size_t firstRaised = next;
        stretch.clear();

        int to = length;
        for (int i = from; i < length; ++i)
        {
            if (i % (int) checkpointSpacing == 0)
                releaseCheckpoints[(size_t) i / checkpointSpacing] = state;
            float oldPeak = peaks[(size_t) i];
            for (; next < raised.size() && raised[next].first == i; ++next)
                oldPeak = std::min (oldPeak, raised[next].second); // the peak before its first raise
            const auto step = releaseStep (state, peaks[(size_t) i], curvePreGain);
            oldState = releaseStep (oldState, oldPeak, curvePreGain).state;
            state = step.state;
            stretch.push_back (step.gain);
            if ((i & boundingMask) == 0)
                TrackMemory::boundResident();

            // Met again, with no raised peak within the smoothing's reach ahead:
            // from here on the curve is the old one.
            const bool met = next > firstRaised && state == oldState &&
                             (next == raised.size() || raised[next].first > i + 4 * reach);
            if (met)
            {
                to = std::min (length, i + 1 + 2 * reach);
                for (int j = i + 1; j < to; ++j)
                {
                    if (j % (int) checkpointSpacing == 0)
                        releaseCheckpoints[(size_t) j / checkpointSpacing] = state;
                    const auto settled = releaseStep (state, peaks[(size_t) j], curvePreGain);
                    state = settled.state;
                    stretch.push_back (settled.gain);
                }
                break;
            }
        }

        holdAndSmooth (stretch);
        const int writeFrom = from == 0 ? 0 : from + reach;
        const int writeTo = to == length ? length : to - reach;
        std::copy (stretch.begin() + (writeFrom - from), stretch.begin() + (writeTo - from),
                   gains.begin() + writeFrom);
        markBlocksReading (writeFrom, writeTo, changedBlocks);
    }
}

void TruePeakLimiter::markBlocksReading (int from, int to, std::vector<bool>& blocks)
{
    // A block's intervals read the curve within the detector's reach, which
    // lies inside the block next to it.
    if (to <= from)
        return;
    const int first = std::max (0, from / boundBlock - 1);
    const int last = std::min ((int) blocks.size() - 1, (to - 1) / boundBlock + 1);
    for (int block = first; block <= last; ++block)
        blocks[(size_t) block] = true;
}

void TruePeakLimiter::holdAndSmooth (Curve& curve) const
{
    // Every value that enters an average within 2 x smoothing + 1 samples of
    // interval i is a minimum over a window that covers i and i + 1, so the
    // smoothed curve never exceeds what those intervals need: the attack ends
    // before the peak.
    slidingMinimum (curve, 2 * smoothing + 1);
    averageTwice (curve, smoothing);
}

void TruePeakLimiter::slidingMinimum (Curve& gains, int halfWidth)
{
    // In place with a monotonic queue of (index, value): an entry is read before
    // the output overwrites its place. The queue's capacity is a power of two,
    // so that wrapping round is a mask.
    const int length = (int) gains.size();
    const size_t capacity = std::bit_ceil ((size_t) (2 * halfWidth + 2));
    const size_t mask = capacity - 1;
    std::vector<std::pair<int, float>> queue (capacity);
    size_t head = 0;
    size_t count = 0;
    int next = 0;

    for (int i = 0; i < length; ++i)
    {
        for (; next < length && next <= i + halfWidth; ++next)
        {
            const float value = gains[(size_t) next];
            while (count > 0 && queue[(head + count - 1) & mask].second >= value)
                --count;
            queue[(head + count) & mask] = {next, value};
            ++count;
        }
        while (queue[head].first < i - halfWidth)
        {
            head = (head + 1) & mask;
            --count;
        }
        gains[(size_t) i] = queue[head].second;
        if ((i & boundingMask) == 0)
            TrackMemory::boundResident();
    }
}

void TruePeakLimiter::averageTwice (Curve& gains, int halfWidth)
{
    // Two centred moving averages of 1 - gain in one sweep, in place: the
    // first reads 2 x halfWidth ahead of the output, the second halfWidth
    // ahead, so every input is read before the output overwrites it. Beyond
    // the track's ends each average's end values repeat, so the ends keep the
    // bound too.
    const int length = (int) gains.size();
    if (length == 0)
        return;

    const int width = 2 * halfWidth + 1;
    const float firstInput = 1.0f - gains.front();
    const float lastInput = 1.0f - gains.back();
    const auto inputReduction = [&] (int index)
    {
        if (index < 0)
            return firstInput;
        return index < length ? 1.0f - gains[(size_t) index] : lastInput;
    };

    ReductionWindow first (width);
    for (int k = -halfWidth - 1; k < halfWidth; ++k)
        first.push (inputReduction (k));

    // The first average's values as reductions, index after index from 0;
    // after the end its last value repeats.
    int averaged = 0;
    const auto nextAveraged = [&]
    {
        first.push (inputReduction (averaged + halfWidth));
        ++averaged;
        return 1.0f - first.gain();
    };

    ReductionWindow second (width);
    const float firstAveraged = nextAveraged();
    float lastAveraged = firstAveraged;
    for (int k = -halfWidth - 1; k <= 0; ++k)
        second.push (firstAveraged);
    for (int k = 1; k < halfWidth; ++k)
        second.push (k < length ? (lastAveraged = nextAveraged()) : lastAveraged);

    // Where the first average reads inside the track, without the checks.
    int i = 0;
    for (; i + 2 * halfWidth < length; ++i)
    {
        first.push (1.0f - gains[(size_t) (i + 2 * halfWidth)]);
        second.push (1.0f - first.gain());
        gains[(size_t) i] = second.gain();
        if ((i & boundingMask) == 0)
            TrackMemory::boundResident();
    }
    averaged = std::max (averaged, i + halfWidth);
    for (; i < length; ++i)
    {
        second.push (i + halfWidth < length ? (lastAveraged = nextAveraged()) : lastAveraged);
        gains[(size_t) i] = second.gain();
    }
}

TruePeakLimiter::Curve TruePeakLimiter::blockMagnitudes (const juce::AudioBuffer<float>& source)
{
    const int length = source.getNumSamples();
    Curve magnitudes ((size_t) ((length + boundBlock - 1) / boundBlock), 0.0f);
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
    {
        const auto* samples = source.getReadPointer (ch);
        for (size_t block = 0; block < magnitudes.size(); ++block)
        {
            const int from = (int) block * boundBlock;
            const int to = std::min (length, from + boundBlock);
            magnitudes[block] = std::max (magnitudes[block], largestMagnitude (samples, from, to));
            if (block % blocksPerBound == 0)
                TrackMemory::boundResident();
        }
    }
    return magnitudes;
}

void TruePeakLimiter::BlockBounds::update (const Curve& gains, const Curve& peaks,
                                           const std::vector<bool>& changed)
{
    const int length = (int) gains.size();
    for (size_t block = 0; block < sourceHighest.size(); ++block)
    {
        if (!changed[block])
            continue;
        const int from = (int) block * boundBlock;
        const int to = std::min (length, from + boundBlock);
        const auto [highGain, lowGain] = extremes (gains, from, to);
        gainHighest[block] = highGain;
        gainLowest[block] = lowGain;
        peakHighest[block] = extremes (peaks, from, to).first;
        TrackMemory::boundResident();
    }
}

bool TruePeakLimiter::BlockBounds::staysBelow (int block, double preGain, double aim, double tapSum,
                                               const Curve& gains, const Curve& peaks) const
{
    // The check's reconstruction of the limited signal y = x c (c = preGain x
    // curve) at any point of interval n is sum h x c = c_n sum h x + sum h x
    // (c - c_n), so it lies within tapSum x max|x| x max|c - c_n| of c_n times
    // the source's; an interval reads only its own block and the two next to
    // it, so c lies between their lowest and highest gain. The sinusoid fitted
    // through three such points rises above the largest of them by at most a
    // factor of sqrt 2, so its crest moves by less than 1.5 times that. The
    // whole block is tried first, its highest peak under its highest gain;
    // then interval by interval, each peak under its own gain.
    const int first = std::max (0, block - 1);
    const int last = std::min ((int) sourceHighest.size() - 1, block + 1);
    float highGain = 0.0f, lowGain = 1.0f, magnitude = 0.0f;
    for (int b = first; b <= last; ++b)
    {
        highGain = std::max (highGain, gainHighest[(size_t) b]);
        lowGain = std::min (lowGain, gainLowest[(size_t) b]);
        magnitude = std::max (magnitude, sourceHighest[(size_t) b]);
    }
    const double high = preGain * (double) highGain;
    const double low = preGain * (double) lowGain;
    const double spread = 1.5 * tapSum * (double) magnitude;
    const auto below = [&] (double gain, float peak, double drift)
    { return (gain * (double) peak + spread * drift) * (1.0 + boundRounding) <= aim; };

    if (below (high, peakHighest[(size_t) block], high - low))
        return true;
    const int from = block * boundBlock;
    const int to = std::min ((int) gains.size(), from + boundBlock);
    for (int n = from; n < to; ++n)
    {
        const double gain = preGain * (double) gains[(size_t) n];
        if (!below (gain, peaks[(size_t) n], std::max (high - gain, gain - low)))
            return false;
    }
    return true;
}

void TruePeakLimiter::stretchesToCheck (const BlockBounds& bounds, double preGain,
                                        const std::vector<bool>& unsettled,
                                        LargeBuffers::Vector<Stretch>& stretches) const
{
    // Runs of unsettled blocks the bound cannot clear, cut into pieces of at
    // most stretchBlocks blocks so that long runs share the threads.
    const int blocks = (int) bounds.sourceHighest.size();
    const int length = (int) gains.size();
    const double tapSum = detector.largestTapSum();
    const auto needsCheck = [&] (int block)
    { return unsettled[(size_t) block] && !bounds.staysBelow (block, preGain, aim, tapSum, gains, peaks); };
    stretches.clear();
    size_t offset = 0;
    int nextBound = 0;
    for (int block = 0; block < blocks;)
    {
        if (block >= nextBound)
        {
            TrackMemory::boundResident();
            nextBound = block + blocksPerBound;
        }
        if (!needsCheck (block))
        {
            ++block;
            continue;
        }
        const int first = block;
        while (block < blocks && block - first < stretchBlocks && needsCheck (block))
            ++block;
        // The track's first and last block take the ringing outside it along.
        const int from = first == 0 ? -edgeIntervals : first * boundBlock;
        const int to = block * boundBlock >= length ? length + edgeIntervals : block * boundBlock;
        stretches.push_back ({from, to, offset});
        offset += (size_t) (measuredEnd (to, length) - from);
    }
}

bool TruePeakLimiter::measureStretches (int channels, int length, const TruePeakDetector::SignalReader& read,
                                        const LargeBuffers::Vector<Stretch>& stretches,
                                        const std::atomic<bool>* cancel, Curve& measured) const
{
    // One interval more than each stretch, so that its last interval also gets
    // the crest the next interval's first point may refine for it. A stretch's
    // peaks do not depend on how the track is cut, so the two threads give the
    // peaks one thread gives.
    const size_t total =
        stretches.empty() ? 0
                          : stretches.back().offset +
                                (size_t) (measuredEnd (stretches.back().to, length) - stretches.back().from);
    LargeBuffers::fill (measured, total, 0.0f);
    // A helper thread costs more than it saves on a few thousand intervals.
    std::optional<ChannelPasses::CallingThreadOnly> alone;
    if (total < sharedFrom)
        alone.emplace();
    std::atomic<bool> stopped{false};
    ChannelPasses::forEachChannel ((int) stretches.size(),
                                   [&] (int index, bool)
                                   {
                                       if (stopped.load() || stopRequested (cancel))
                                       {
                                           stopped.store (true);
                                           return;
                                       }
                                       const auto& stretch = stretches[(size_t) index];
                                       detector.measure (channels, length, stretch.from,
                                                         measuredEnd (stretch.to, length), read,
                                                         measured.data() + stretch.offset);
                                   });
    return !stopped.load();
}

bool TruePeakLimiter::verify (const juce::AudioBuffer<float>& source, double preGain,
                              const std::atomic<bool>* cancel, bool& cancelled)
{
    const int length = source.getNumSamples();
    const int channels = source.getNumChannels();
    const TruePeakDetector::SignalReader read = [&] (int channel, int start, int count, float* destination)
    {
        const auto* samples = source.getReadPointer (channel, start);
        for (int i = 0; i < count; ++i)
            destination[i] = limited (samples[i], preGain, gains[(size_t) (start + i)]);
    };

    bool changed = false;
    cancelled = false;
    if (curveIsFlat (preGain))
        return changed;

    Curve measured;
    LargeBuffers::Vector<Stretch> stretches;
    BlockBounds bounds (blockMagnitudes (source));

    // The blocks whose reconstruction may differ from the last one made of
    // them: every block at first, then those within reach of a change to the
    // curve. A block whose neighbourhood kept its curve reconstructs as it did,
    // and it was below the aim, or a raised peak would have changed the curve
    // around it.
    std::vector<bool> unsettled (bounds.sourceHighest.size(), true);

    RaisedPeaks raised;
    for (int round = 0;; ++round)
    {
        raised.clear();
        // Only the blocks the bound cannot keep below the aim are reconstructed:
        // where the curve is nearly still, or far below what the peaks need,
        // the limited signal's peaks are the source's times the curve.
        bounds.update (gains, peaks, unsettled);
        stretchesToCheck (bounds, preGain, unsettled, stretches);
        if (!measureStretches (channels, length, read, stretches, cancel, measured))
        {
            cancelled = true;
            return changed;
        }

        double highest = 0.0;
        bool over = false;
        for (const auto& stretch : stretches)
        {
            for (int k = stretch.from; k < stretch.to; ++k)
            {
                const double peak = measured[stretch.offset + (size_t) (k - stretch.from)];
                highest = std::max (highest, peak);
                if (peak > aim && round < checkRounds)
                {
                    // As if the source had been that much louder here and next door.
                    const double excess = peak / aim;
                    const auto factor = (float) ((round < gentleRounds ? excess : excess * excess) * 1.001);
                    const int inside = insideTrack (k, length);
                    for (int n = std::max (0, inside - 1); n <= std::min (length - 1, inside + 1); ++n)
                    {
                        raised.emplace_back (n, peaks[(size_t) n]);
                        peaks[(size_t) n] *= factor;
                    }
                }
                over = over || peak > aim;
            }
            TrackMemory::boundResident();
        }

        if (!over)
            return changed;
        changed = true;

        if (round == checkRounds)
        {
            // What the motion of the curve still lifts is taken off wherever the
            // curve acts, by one factor that fades in and out as smoothly as the
            // curve itself: a constant factor moves every reconstructed peak alike,
            // and material far from any peak still passes unchanged.
            const auto trim = (float) (aim / highest * 0.9999);
            Curve factor;
            LargeBuffers::fill (factor, gains.size(), 1.0f);
            TrackMemory::inPieces (gains.size(),
                                   [&] (size_t from, size_t to)
                                   {
                                       for (size_t n = from; n < to; ++n)
                                           if (gains[n] < 1.0f)
                                               factor[n] = trim;
                                   });
            slidingMinimum (factor, 2 * smoothing + 2 + TruePeakDetector::halfSpan);
            averageTwice (factor, smoothing);
            TrackMemory::inPieces (gains.size(),
                                   [&] (size_t from, size_t to)
                                   {
                                       for (size_t n = from; n < to; ++n)
                                           gains[n] *= factor[n];
                                   });
            return changed;
        }
        // Where raised peaks lie close together, bringing the curve up to date
        // stretch by stretch costs more than computing it afresh.
        if (raised.size() * denseRaiseSpacing > gains.size())
        {
            computeGains (curvePreGain);
            unsettled.assign (unsettled.size(), true);
        }
        else
        {
            unsettled.assign (unsettled.size(), false);
            recomputeAround (raised, unsettled);
        }
    }
}

bool TruePeakLimiter::curveIsFlat (double preGain) const
{
    // The bound of the check with a curve of 1 throughout: every block's
    // reconstruction is its source's times the pre-gain.
    if (preGain * highestPeak * (1.0 + boundRounding) > aim)
        return false;
    bool flat = true;
    TrackMemory::inPieces (gains.size(),
                           [&] (size_t from, size_t to)
                           {
                               flat = flat && std::all_of (gains.begin() + (std::ptrdiff_t) from,
                                                           gains.begin() + (std::ptrdiff_t) to,
                                                           [] (float gain) { return gain == 1.0f; });
                           });
    return flat;
}

void TruePeakLimiter::apply (const juce::AudioBuffer<float>& source, double preGain,
                             juce::AudioBuffer<float>& destination) const
{
    // Each channel on its own thread: this runs between the analysis and the
    // write, with nothing else to do beside it. The write pointers are taken
    // here: taking one marks the buffer as written, which two threads must not do.
    auto* const* outputs = destination.getArrayOfWritePointers();
    ChannelPasses::forEachChannel (source.getNumChannels(),
                                   [&] (int ch, bool)
                                   {
                                       const auto* in = source.getReadPointer (ch);
                                       auto* out = outputs[ch];
                                       TrackMemory::inPieces ((size_t) source.getNumSamples(),
                                                              [&] (size_t from, size_t to)
                                                              {
                                                                  for (size_t i = from; i < to; ++i)
                                                                      out[i] =
                                                                          limited (in[i], preGain, gains[i]);
                                                              });
                                   });
}

double TruePeakLimiter::deepestReductionDb() const
{
    if (gains.empty())
        return 0.0;
    float lowest = gains.front();
    TrackMemory::inPieces (gains.size(),
                           [&] (size_t from, size_t to)
                           {
                               for (size_t i = from; i < to; ++i)
                                   if (gains[i] < lowest)
                                       lowest = gains[i];
                           });
    return lowest < 1.0f ? -gainToDb (lowest) : 0.0;
}

double TruePeakLimiter::shareActing() const
{
    if (gains.empty())
        return 0.0;
    size_t acting = 0;
    TrackMemory::inPieces (gains.size(),
                           [&] (size_t from, size_t to)
                           {
                               acting += (size_t) std::count_if (gains.begin() + (std::ptrdiff_t) from,
                                                                 gains.begin() + (std::ptrdiff_t) to,
                                                                 [] (float g) { return g < 1.0f; });
                           });
    return (double) acting / (double) gains.size();
}

} // namespace tarnwell

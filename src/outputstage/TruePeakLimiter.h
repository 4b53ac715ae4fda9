#pragma once

#include "outputstage/TruePeakDetector.h"
#include "passes/LargeBuffers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace tarnwell
{

/** Holds a whole track's true peak below a ceiling with one smooth gain curve
    shared by all channels. Working on the whole track at once, it looks ahead
    without delaying anything: the output keeps the source's length and
    alignment.

    The curve: the gain each interval needs (ceiling less the margin, over its
    true peak), a release of at least releaseSeconds, held over the look-ahead
    and smoothed by two moving averages into a continuous curve whose attack
    ends before the peak. Where no peak comes near, the gain is exactly 1 and
    the samples pass unchanged. A last check reconstructs the limited signal
    wherever the gain's motion could lift a peak and lowers the curve where the gain's own motion
    lifted a peak above the aim; what a few rounds of that leave is taken off
    by one smoothly faded factor wherever the curve acts.

    It aims marginDb below the ceiling, which covers the detector's error
    (0.03 dB), the rounding and the dither of a 16-bit file (1.5 steps, under
    0.001 dB at the lowest ceiling) with room to spare, so that nothing after
    it needs to clamp. */
class TruePeakLimiter final
{
public:
    /** One value per interval of the track: kept where the track's buffers are. */
    using Curve = LargeBuffers::Vector<float>;

    static constexpr double marginDb = 0.07;
    static constexpr double releaseSeconds = 0.1;
    static constexpr double smoothingSeconds = 0.00075;

    /** Rounds of the check before what is still over the aim is trimmed off. */
    static constexpr int defaultCheckRounds = 12;

    TruePeakLimiter (double ceilingDbtp, double sampleRate);

    /** The level the limiter holds peaks to (ceiling less the margin), as a gain. */
    double getAimGain() const { return aim; }

    /** Reads the true peaks of source, once per track. False when cancelled. */
    bool analyse (const juce::AudioBuffer<float>& source, const std::atomic<bool>* cancel);

    /** The highest true peak analyse found, as a gain. */
    double getHighestPeak() const { return highestPeak; }

    /** The curve for source scaled by preGain. */
    void computeGains (double preGain);

    /** Reconstructs source x preGain x curve wherever a bound on the curve's
        motion cannot keep it below the aim, and lowers the curve where a peak
        still passes the aim, a few rounds at most, then by a constant factor. Returns whether it changed the
       curve; sets cancelled when asked to stop. */
    bool verify (const juce::AudioBuffer<float>& source, double preGain, const std::atomic<bool>* cancel,
                 bool& cancelled);

    float gainAt (int index) const { return gains[(size_t) index]; }

    /** Has verify trim after rounds rounds rather than defaultCheckRounds: with
        fewer, the trim takes off an excess large enough to measure. */
    void setCheckRounds (int rounds) { checkRounds = rounds; }

    /** One limited sample: exactly the source sample where nothing acts. */
    static float limited (float sample, double preGain, float gain)
    {
        if (preGain == 1.0 && gain == 1.0f)
            return sample;
        return (float) ((double) sample * (preGain * (double) gain));
    }

    /** destination := source x preGain x curve; destination may be source. */
    void apply (const juce::AudioBuffer<float>& source, double preGain,
                juce::AudioBuffer<float>& destination) const;

    /** The deepest reduction of the current curve, in dB (0 when it never acts). */
    double deepestReductionDb() const;

    /** The share of samples where the current curve is below 1, from 0 to 1. */
    double shareActing() const;

private:
    /** Per block of intervals: the extremes of the curve, the highest peak and
        the source's largest magnitude, from which a block's check is decided. */
    struct BlockBounds
    {
        explicit BlockBounds (Curve sourceMagnitudes)
            : sourceHighest (std::move (sourceMagnitudes))
            , gainHighest (sourceHighest.size())
            , gainLowest (sourceHighest.size())
            , peakHighest (sourceHighest.size())
        {
        }

        /** Brings the blocks marked changed up to date. */
        void update (const Curve& gains, const Curve& peaks, const std::vector<bool>& changed);

        /** Whether no reconstruction of the limited signal can pass aim in block. */
        bool staysBelow (int block, double preGain, double aim, double tapSum, const Curve& gains,
                         const Curve& peaks) const;

        Curve sourceHighest, gainHighest, gainLowest, peakHighest;
    };

    /** Raises the first and the last interval's peak to the highest of the
        reconstruction outside the track. */
    void foldEdgePeaks (int channels, int length, const TruePeakDetector::SignalReader& read);

    static Curve blockMagnitudes (const juce::AudioBuffer<float>& source);

    /** Intervals [from, to) the check reconstructs, their peaks kept from
        offset on; the first and the last stretch reach outside the track. */
    struct Stretch
    {
        int from;
        int to;
        size_t offset;
    };

    /** The fewest intervals the check shares with a helper thread. */
    static constexpr size_t sharedFrom = 1 << 15;

    /** The most blocks of intervals one stretch takes on. */
    static constexpr int stretchBlocks = 64;

    /** The stretches of the unsettled blocks whose bound does not keep them below the aim. */
    void stretchesToCheck (const BlockBounds& bounds, double preGain, const std::vector<bool>& unsettled,
                           LargeBuffers::Vector<Stretch>& stretches) const;

    /** Reconstructs every stretch, on this thread and a helper; false when cancelled. */
    bool measureStretches (int channels, int length, const TruePeakDetector::SignalReader& read,
                           const LargeBuffers::Vector<Stretch>& stretches, const std::atomic<bool>* cancel,
                           Curve& measured) const;

    /** The release's state after an interval (the reduction, 1 - gain) and the curve's value there. */
    struct Release
    {
        double state;
        float gain;
    };

    Release releaseStep (double previous, float peak, double preGain) const;

    /** The release from state over [from, to), checkpoints included; returns the state after. */
    double release (size_t from, size_t to, double state);

    /** The release's state at to, started with no reduction at from. */
    double settle (size_t from, size_t to) const;

    /** The release from state at the checkpoint from on, until it meets the
        state a checkpoint holds. */
    void releaseUntilMet (size_t from, double state);

    /** Holds and smooths the released curve over [from, to) in place; before
        holds the released values just before from (none at the track's start),
        after those just after to (none at its end). */
    void smoothRange (size_t from, size_t to, Curve before, const Curve& after);

    /** Tracks this long compute their curve in two halves, one on each thread. */
    static constexpr size_t halvesFrom = 1 << 16;

    /** How far before the middle the second half's release starts. */
    static constexpr size_t releaseWarmUp = 1 << 15;

    /** A sweep over the whole curve lets a long track's resident part be bounded
        every this many values plus one. */
    static constexpr int boundingMask = (1 << 16) - 1;

    /** The most values the smoothing works on at once. */
    static constexpr size_t smoothingPiece = 1 << 16;

    /** Raised peaks closer together than this, on average, have the check compute the curve afresh. */
    static constexpr size_t denseRaiseSpacing = 4096;

    /** The peaks a round of the check raised, as (index, the peak before):
        three for every interval over the aim, which on a loud track is a few
        in a hundred, so kept where the track's buffers are. */
    using RaisedPeaks = LargeBuffers::Vector<std::pair<int, float>>;

    /** Brings the curve up to date after the check raised peaks where the
        limited signal passed the aim, and marks in changedBlocks the blocks
        whose reconstruction reads what it rewrote. */
    void recomputeAround (RaisedPeaks& raised, std::vector<bool>& changedBlocks);

    /** Whether the curve is 1 throughout and no peak of source x preGain
        passes the aim, so that the check has nothing to look at. */
    bool curveIsFlat (double preGain) const;

    /** Marks the blocks whose reconstruction reads the curve over [from, to). */
    static void markBlocksReading (int from, int to, std::vector<bool>& blocks);

    /** How far the hold and the smoothing carry a change of the released curve. */
    int smoothingReach() const { return 4 * smoothing + 1; }

    void holdAndSmooth (Curve& curve) const;
    static void slidingMinimum (Curve& curve, int halfWidth);
    /** Two centred moving averages of the curve, one after the other. */
    static void averageTwice (Curve& curve, int halfWidth);

    double aim;
    int checkRounds = defaultCheckRounds;
    double releaseCoefficient;
    int smoothing;
    TruePeakDetector detector;
    double highestPeak = 0.0;

    /** Per interval, linked over channels: the true peak (raised by verify where
        the curve's motion lifted the output) and the gain curve. */
    Curve peaks;
    Curve gains;

    /** The release's state at every checkpointSpacing-th interval, and the
        pre-gain, of the last curve computed. */
    static constexpr size_t checkpointSpacing = 256;
    LargeBuffers::Vector<double> releaseCheckpoints;
    double curvePreGain = 1.0;
};

} // namespace tarnwell

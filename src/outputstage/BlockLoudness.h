#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace tarnwell
{

/** The energies of a track's gating blocks after ITU-R BS.1770 (400 ms every
    100 ms, K-weighted, channels weighted as LoudnessMeasurement weights them),
    each measured by libebur128, and the integrated loudness gated from them.

    A track measured once gives its integrated loudness under any linear gain
    without measuring again: every block's energy scales with the gain's
    square. Where something other than a gain changed the audio, only the
    blocks within reach of the change are measured again. The meter's filter
    forgets its past within a fraction of a block, so a block measured from
    settlingHops before its start on has the energy a measurement from the
    track's start gives it. */
class BlockLoudness final
{
public:
    /** Hops of 100 ms a measurement starts before its first block. */
    static constexpr int settlingHops = 2;

    /** Hops of 100 ms in a block. */
    static constexpr int hopsPerBlock = 4;

    /** The most blocks one measurement takes on, so that long runs share the threads. */
    static constexpr int blocksPerPiece = 150;

    /** Fills destination with count samples of channel from index start on. */
    using Reader = std::function<void (int channel, int start, int count, float* destination)>;

    /** Measures every block of a track of length frames. Nothing when the
        meter cannot measure these channels at this rate, or when cancelled. */
    static std::optional<BlockLoudness> measure (int channels, int length, double sampleRate,
                                                 const Reader& read, const std::atomic<bool>* cancel);

    /** The integrated loudness of the measured audio times gain; minus
        infinity where no block passes the absolute gate. */
    double integratedLufs (double gain = 1.0) const;

    /** The blocks, in order, that pass the absolute and the relative gate with
        the measured audio times gain: those the integrated loudness averages. */
    std::vector<int> gatedBlocks (double gain = 1.0) const;

    /** Every block's energy times gain squared. */
    void scale (double gain);

    /** Measures blocks [first, last) again from read; false when cancelled or refused. */
    bool remeasure (int first, int last, const Reader& read, const std::atomic<bool>* cancel);

    /** Measures again every block which marks, on this thread and a helper;
        read is called from both. False when cancelled or refused. */
    bool remeasure (const std::vector<bool>& which, const Reader& read, const std::atomic<bool>* cancel);

    int blockCount() const { return (int) energies.size(); }

    /** Samples of 100 ms, as the meter counts them. */
    int hopLength() const { return hop; }

private:
    BlockLoudness (int channels, int length, double sampleRate);

    int channels;
    int length;
    double sampleRate;
    int hop;
    std::vector<double> energies;
};

} // namespace tarnwell

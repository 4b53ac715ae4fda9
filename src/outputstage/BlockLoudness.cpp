#include "outputstage/BlockLoudness.h"

#include "passes/TrackMemory.h"

#include "passes/ChannelPasses.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

namespace tarnwell
{

namespace
{
    /** The offset between a block's mean square and its loudness (BS.1770). */
    constexpr double loudnessOffset = -0.691;
    constexpr double absoluteGateLufs = -70.0;
    constexpr double relativeGateLu = -10.0;

    double energyOf (double lufs)
    {
        return std::isfinite (lufs) ? std::pow (10.0, (lufs - loudnessOffset) / 10.0) : 0.0;
    }

    struct StateDeleter
    {
        void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
    };

    using Meter = std::unique_ptr<ebur128_state, StateDeleter>;

    /** A meter whose momentary window is one gating block (its history is kept
        for the short-term window, which holds a block at any rate), with the
        channel weights LoudnessMeasurement uses. */
    Meter createMeter (int channels, double sampleRate)
    {
        Meter meter (
            ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_S));
        if (meter == nullptr)
            return meter;
        if (channels == 1)
            ebur128_set_channel (meter.get(), 0, EBUR128_DUAL_MONO);
        else if (channels > 2)
            for (int ch = 0; ch < channels; ++ch)
                ebur128_set_channel (meter.get(), (unsigned int) ch, EBUR128_LEFT);
        return meter;
    }
} // namespace

BlockLoudness::BlockLoudness (int numChannels, int numFrames, double rate)
    : channels (numChannels)
    , length (numFrames)
    , sampleRate (rate)
    , hop ((int) ((std::lround (rate) + 5) / 10)) // as the meter rounds 100 ms
    , energies ((size_t) (length >= hopsPerBlock * hop ? (length - hopsPerBlock * hop) / hop + 1 : 0), 0.0)
{
}

std::optional<BlockLoudness> BlockLoudness::measure (int channels, int length, double sampleRate,
                                                     const Reader& read, const std::atomic<bool>* cancel)
{
    if (channels <= 0 || !std::isfinite (sampleRate) || sampleRate < 1.0)
        return std::nullopt;
    BlockLoudness blocks (channels, length, sampleRate);
    if (blocks.hop <= 0 || createMeter (channels, sampleRate) == nullptr)
        return std::nullopt;
    if (!blocks.remeasure (std::vector<bool> ((size_t) blocks.blockCount(), true), read, cancel))
        return std::nullopt;
    return blocks;
}

bool BlockLoudness::remeasure (const std::vector<bool>& which, const Reader& read,
                               const std::atomic<bool>* cancel)
{
    // Runs of the blocks asked for, cut into pieces that go to this thread and
    // a helper; each piece settles on its own and writes only its own blocks.
    std::vector<std::pair<int, int>> pieces;
    for (int block = 0; block < blockCount();)
    {
        if (!which[(size_t) block])
        {
            ++block;
            continue;
        }
        const int first = block;
        while (block < blockCount() && which[(size_t) block] && block - first < blocksPerPiece)
            ++block;
        pieces.emplace_back (first, block);
    }

    std::atomic<bool> failed{false};
    ChannelPasses::forEachChannel (
        (int) pieces.size(),
        [&] (int piece, bool)
        {
            if (!failed.load() &&
                !remeasure (pieces[(size_t) piece].first, pieces[(size_t) piece].second, read, cancel))
                failed.store (true);
        });
    return !failed.load();
}

bool BlockLoudness::remeasure (int first, int last, const Reader& read, const std::atomic<bool>* cancel)
{
    if (first >= last)
        return true;
    const auto meter = createMeter (channels, sampleRate);
    if (meter == nullptr)
        return false;

    // Block k covers [k hop, (k + 4) hop); the meter's window after the frames
    // up to a block's end is that block. Where the meter's 100 ms window is a
    // hop, each hop's energy is read once and a block's is the mean of its
    // four, rather than every frame being summed again for each of the four
    // blocks it lies in.
    const int start = std::max (0, (first - settlingHops) * hop);
    const bool hopsAreWindows = std::lround (sampleRate) * 100 / 1000 == hop;
    std::array<double, hopsPerBlock> hopEnergies{};
    std::vector<float> planar ((size_t) hop);
    std::vector<float> interleaved ((size_t) (hop * channels));
    for (int from = start; from < (last - 1 + hopsPerBlock) * hop; from += hop)
    {
        if (cancel != nullptr && cancel->load())
            return false;
        const int count = std::min (hop, length - from);
        for (int ch = 0; ch < channels; ++ch)
        {
            read (ch, from, count, planar.data());
            TrackMemory::boundResident();
            for (int i = 0; i < count; ++i)
                interleaved[(size_t) (i * channels + ch)] = planar[(size_t) i];
        }
        if (ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) count) != EBUR128_SUCCESS)
            return false;

        const int hopIndex = from / hop;
        const int block = hopIndex + 1 - hopsPerBlock;
        double lufs = 0.0;
        if (hopsAreWindows)
        {
            if (ebur128_loudness_window (meter.get(), 100, &lufs) != EBUR128_SUCCESS)
                return false;
            hopEnergies[(size_t) (hopIndex % hopsPerBlock)] = energyOf (lufs);
            if (block >= first && block < last)
                energies[(size_t) block] =
                    std::accumulate (hopEnergies.begin(), hopEnergies.end(), 0.0) / hopsPerBlock;
        }
        else if (block >= first && block < last)
        {
            if (ebur128_loudness_momentary (meter.get(), &lufs) != EBUR128_SUCCESS)
                return false;
            energies[(size_t) block] = energyOf (lufs);
        }
    }
    return true;
}

void BlockLoudness::scale (double gain)
{
    for (auto& energy : energies)
        energy *= gain * gain;
}

std::vector<int> BlockLoudness::gatedBlocks (double gain) const
{
    // The absolute gate, then the relative gate below the mean of what passed it.
    const double gainSquared = gain * gain;
    const double absoluteGate = energyOf (absoluteGateLufs);
    double sum = 0.0;
    int count = 0;
    for (const double energy : energies)
        if (energy * gainSquared >= absoluteGate)
        {
            sum += energy * gainSquared;
            ++count;
        }
    if (count == 0)
        return {};

    const double relativeGate = sum / count * std::pow (10.0, relativeGateLu / 10.0);
    std::vector<int> passing;
    for (int block = 0; block < blockCount(); ++block)
    {
        const double energy = energies[(size_t) block] * gainSquared;
        if (energy >= absoluteGate && energy >= relativeGate)
            passing.push_back (block);
    }
    return passing;
}

double BlockLoudness::integratedLufs (double gain) const
{
    const auto passing = gatedBlocks (gain);
    if (passing.empty())
        return -std::numeric_limits<double>::infinity();

    const double gainSquared = gain * gain;
    double gatedSum = 0.0;
    for (const int block : passing)
        gatedSum += energies[(size_t) block] * gainSquared;
    return 10.0 * std::log10 (gatedSum / (double) passing.size()) + loudnessOffset;
}

} // namespace tarnwell

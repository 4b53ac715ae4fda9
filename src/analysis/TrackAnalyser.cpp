/*
 * Measures a range of audio in two ways: the loudness meter takes every sample, while the spectra
 * of the gated blocks give the tonal balance and the stereo width. Gated blocks are split into
 * pieces of blocksPerPiece. Each batch of up to piecesPerBatch pieces goes through
 * ChannelPasses::forEachChannel, and each piece fills its own slot of batchSums. The slots are
 * then added to the total in index order, so the result does not depend on which thread did which
 * piece. The averaged power is folded into third-octave bands for the balance, and the mid and
 * side sums give the width.
 */
#include "analysis/TrackAnalyser.h"

#include "analysis/BlockSpectrum.h"
#include "outputstage/BlockLoudness.h"
#include "passes/ChannelPasses.h"

#include <algorithm>
#include <complex>

namespace tarnwell
{

namespace
{
    /** The spectra of some gated blocks, added up. */
    struct SpectrumSums
    {
        // Per bin, the power averaged over the channels; mid and side are filled only for two
        // channels.
        std::vector<double> power; // over the channels
        std::vector<double> mid;
        std::vector<double> side;
    };

    using Bins = std::vector<std::complex<double>>;

    /** Adds one block's spectra: the power summed over the channels first and
        then divided by their number, so that one channel and two copies of it
        give the same bits. */
    void addBlock (const juce::AudioBuffer<float>& audio, int first, BlockSpectrum& spectrum,
                   Bins& firstChannel, std::vector<double>& blockPower, SpectrumSums& sums)
    {
        const int channels = audio.getNumChannels();
        const int bins = spectrum.getBinCount();
        // blockPower is reused from block to block, so it starts each block at zero.
        std::fill (blockPower.begin(), blockPower.end(), 0.0);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& x = spectrum.transform (audio.getReadPointer (ch) + first);
            for (int b = 0; b < bins; ++b)
                blockPower[(size_t) b] += std::norm (x[(size_t) b]);

            // Mid and side need both channels' bins at once, so only stereo goes further.
            if (channels != 2)
                continue;
            if (ch == 0)
            {
                // The left bins are copied so they can be paired with the right ones when channel
                // 1 is transformed.
                firstChannel = x;
                continue;
            }
            for (int b = 0; b < bins; ++b)
            {
                const auto left = firstChannel[(size_t) b];
                const auto right = x[(size_t) b];
                // Because the sum and the difference are halved, identical channels give a side of
                // 0, and two unrelated channels of equal level give mid and side of about equal
                // power.
                sums.mid[(size_t) b] += std::norm ((left + right) * 0.5);
                sums.side[(size_t) b] += std::norm ((left - right) * 0.5);
            }
        }
        for (int b = 0; b < bins; ++b)
            sums.power[(size_t) b] += blockPower[(size_t) b] / channels;
    }

    ThirdOctaveBands::Curve widthOf (const SpectrumSums& total, int channels, double binHz, double sampleRate)
    {
        ThirdOctaveBands::Curve width{};
        // More than two channels have no mid and side, so every band is left out.
        if (channels > 2)
            return width;

        // One channel stands as its own mid with zero side, so each band with energy reads 0.
        const auto mid = ThirdOctaveBands::fold (channels == 2 ? total.mid : total.power, binHz);
        const auto side =
            channels == 2 ? ThirdOctaveBands::fold (total.side, binHz) : ThirdOctaveBands::Energies{};
        // The sums here are not averaged over the blocks, but a scale common to mid and side
        // cancels in the ratio.
        for (int band = 0; band < ThirdOctaveBands::count; ++band)
            if (ThirdOctaveBands::fitsBelowNyquist (band, sampleRate) && mid[(size_t) band] > 0.0)
                width[(size_t) band] = side[(size_t) band] / mid[(size_t) band];
        return width;
    }
} // namespace

std::optional<TrackAnalysis> TrackAnalyser::analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                     const std::atomic<bool>* cancel)
{
    return analyse (audio, sampleRate, 0, audio.getNumSamples(), cancel);
}

std::optional<TrackAnalysis> TrackAnalyser::analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                     int start, int end, const std::atomic<bool>* cancel)
{
    const int channels = audio.getNumChannels();
    // start is kept within the buffer and end is kept no earlier than start, so end − start is
    // never negative.
    start = std::clamp (start, 0, audio.getNumSamples());
    end = std::clamp (end, start, audio.getNumSamples());

    // Offsets handed to the reader are relative to start, as are the block positions added to
    // start further down.
    const auto read = [&] (int ch, int from, int count, float* destination)
    { std::copy_n (audio.getReadPointer (ch) + start + from, count, destination); };
    const auto blocks = BlockLoudness::measure (channels, end - start, sampleRate, read, cancel);
    if (!blocks.has_value())
        return std::nullopt;

    LoudnessMeasurement meter (channels, sampleRate, LoudnessMeasurement::Extent::everything);
    // An empty range is not added to the meter, but its figures are still taken.
    if (!meter.isValid() || (end > start && !meter.add (audio, start, end - start)))
        return std::nullopt;

    TrackAnalysis analysis;
    analysis.sampleRate = sampleRate;
    analysis.channels = channels;
    analysis.loudness = meter.figures();

    const auto gated = blocks->gatedBlocks();
    analysis.gatedBlocks = (int) gated.size();
    // Without gated blocks, the balance, the width and averagePower stay empty, while the loudness
    // is still returned.
    if (gated.empty())
        return analysis;

    const int hop = blocks->hopLength();
    const int length = hop * BlockLoudness::hopsPerBlock;
    const int bins = length / 2 + 1;
    // This rounds up: 100 gated blocks in pieces of 32 make 4 pieces, and the last piece holds
    // blocks 96 to 99.
    const int pieces = ((int) gated.size() + blocksPerPiece - 1) / blocksPerPiece;

    // Added up piece after piece, whichever thread worked on each, a batch of
    // pieces at a time: the sums of all pieces at once would grow with the
    // track's length (hundreds of megabytes for an hour at 44.1 kHz).
    SpectrumSums total{std::vector<double> ((size_t) bins, 0.0), std::vector<double> ((size_t) bins, 0.0),
                       std::vector<double> ((size_t) bins, 0.0)};
    // Only one batch's sums exist at a time, and each batch reuses the slots.
    std::vector<SpectrumSums> batchSums ((size_t) std::min (pieces, piecesPerBatch));
    std::atomic<bool> cancelled{false};
    for (int firstPiece = 0; firstPiece < pieces; firstPiece += piecesPerBatch)
    {
        const int count = std::min (piecesPerBatch, pieces - firstPiece);
        ChannelPasses::forEachChannel (count,
                                       [&] (int index, bool)
                                       {
                                           // Each piece writes only the slot that its index picks,
                                           // so calls running at once never share sums.
                                           auto& sums = batchSums[(size_t) index];
                                           sums.power.assign ((size_t) bins, 0.0);
                                           sums.mid.assign ((size_t) bins, 0.0);
                                           sums.side.assign ((size_t) bins, 0.0);

                                           // Each piece has its own transform and its own scratch
                                           // buffers.
                                           BlockSpectrum spectrum (length);
                                           Bins firstChannel;
                                           std::vector<double> blockPower ((size_t) bins);
                                           const int first = (firstPiece + index) * blocksPerPiece;
                                           const int last =
                                               std::min ((int) gated.size(), first + blocksPerPiece);
                                           // Once any piece sees the cancel request, the shared
                                           // flag stops every other piece at its next block.
                                           for (int k = first; k < last && !cancelled.load(); ++k)
                                           {
                                               if (cancel != nullptr && cancel->load())
                                                   cancelled.store (true);
                                               else
                                                   addBlock (audio, start + gated[(size_t) k] * hop, spectrum,
                                                             firstChannel, blockPower, sums);
                                           }
                                       });
        // A cancelled batch leaves partial sums, and they are dropped along with the whole result.
        if (cancelled.load())
            return std::nullopt;

        // The slots are added in index order only after the whole batch ends, so the rounding is
        // the same on every run.
        for (int index = 0; index < count; ++index)
        {
            const auto& sums = batchSums[(size_t) index];
            for (size_t b = 0; b < (size_t) bins; ++b)
            {
                total.power[b] += sums.power[b];
                total.mid[b] += sums.mid[b];
                total.side[b] += sums.side[b];
            }
        }
    }

    // For example, a length of 17640 samples at 44.1 kHz puts the bins 2.5 Hz apart and gives 8821
    // of them.
    analysis.binHz = sampleRate / length;
    analysis.averagePower.resize ((size_t) bins);
    for (size_t b = 0; b < (size_t) bins; ++b)
        analysis.averagePower[b] = total.power[b] / (double) gated.size();

    analysis.balanceDb = ThirdOctaveBands::balanceCurve (
        ThirdOctaveBands::fold (analysis.averagePower, analysis.binHz), sampleRate);
    analysis.widthRatio = widthOf (total, channels, analysis.binHz, sampleRate);
    return analysis;
}

} // namespace tarnwell

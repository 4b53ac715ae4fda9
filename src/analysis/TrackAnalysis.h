#pragma once

#include "analysis/ThirdOctaveBands.h"
#include "outputstage/LoudnessMeasurement.h"

#include <optional>
#include <vector>

namespace tarnwell
{

/** What the analysis finds in one piece of audio (a source, a master or a
    reference) over the range it was given. */
struct TrackAnalysis
{
    double sampleRate = 0.0;
    int channels = 0;

    /** Gating blocks of 400 ms that passed BS.1770's gates, which the spectra
        are averaged over. */
    int gatedBlocks = 0;

    /** The tonal balance: band energies in dB, averaged over the channels and
        the gated blocks, with the mean over 63 Hz to 12.5 kHz removed. Bands
        above the Nyquist frequency, and every band of silence, are left out. */
    ThirdOctaveBands::Curve balanceDb{};

    /** Per band, side energy over mid energy: 0 for one channel, 1 for two
        unrelated channels of equal level. Left out for more than two channels
        and where a band holds no mid energy. */
    ThirdOctaveBands::Curve widthRatio{};

    /** Integrated loudness, loudness range and peaks; nothing when the meter
        cannot measure the audio. */
    std::optional<LoudnessFigures> loudness;

    /** The power spectrum averaged over the channels and the gated blocks, bin b
        standing for b x binHz: what the balance after a linear filter is
        predicted from. Empty for silence. */
    std::vector<double> averagePower;
    double binHz = 0.0;

    /** Peak-to-loudness ratio: true peak minus integrated loudness; nothing for silence. */
    std::optional<double> plrDb() const;

    bool hasBalance() const { return gatedBlocks > 0; }
};

} // namespace tarnwell

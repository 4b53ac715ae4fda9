#pragma once

#include "chain/MasteringSettings.h"

#include <vector>

namespace tarnwell
{

/** The power response of the band split, the linear filter bank through which
    LOW FREQ CUT, SUB ENHANCE, BODY LEVEL, CLARITY and BRIGHTNESS act, at the
    bins of an analysed spectrum: worked out from the bank's own kernels at the
    job's filter length and sample rate, so that what the tone knobs do to a
    track's balance is known without running the chain.

    Every kernel is symmetric (linear phase, all of the same delay), so the
    bank's response is the gain-weighted sum of the kernels' real amplitude
    responses. */
class ToneResponse final
{
public:
    /** taps is the filter length K; bins of binHz from 0 Hz. */
    ToneResponse (int taps, double sampleRate, double binHz, int bins);

    /** |H(f)|^2 of the bank at each bin for the tone values of settings. */
    std::vector<double> powerFor (const MasteringSettings& settings) const;

private:
    /** The amplitude response of a symmetric kernel at each bin. */
    std::vector<double> amplitudeOf (const std::vector<double>& kernel) const;

    int taps;
    double sampleRate;
    double binHz;
    int bins;

    /** cos (omega_b m) for every bin b and 1 <= m <= (K - 1) / 2, bin after bin. */
    std::vector<double> cosines;

    /** Bands 1 to 10, which do not depend on the low cut; nothing where a band
        contributes nothing at this rate. */
    std::vector<std::vector<double>> fixedBands;
};

} // namespace tarnwell

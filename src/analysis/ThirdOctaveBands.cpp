/*
 * Works with base-ten third-octave bands from index 0 upward: exact centres and edges computed
 * from the index, nominal labels from a table, a fold of FFT power bins into band energies, and
 * balanceCurve, which turns those energies into dB levels relative to the mean of the compared
 * bands. Bands whose upper edge passes Nyquist are left out of both the loudest search and the
 * curve.
 */
#include "analysis/ThirdOctaveBands.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

namespace
{
    /** Band index 0 is 31.5 Hz, 15 below the 1 kHz band. */
    constexpr int thousandHertzBand = 15;

    constexpr std::array<double, ThirdOctaveBands::count> nominalCentres{
        31.5,   40.0,   50.0,   63.0,   80.0,   100.0,   125.0,   160.0,  200.0,  250.0,
        315.0,  400.0,  500.0,  630.0,  800.0,  1000.0,  1250.0,  1600.0, 2000.0, 2500.0,
        3150.0, 4000.0, 5000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0};
} // namespace

double ThirdOctaveBands::centreHz (int band)
{
    // Band 15 gives 1000 Hz, band 0 gives 1000·10^-1.5 ≈ 31.6 Hz, and band 27 gives about 15,849
    // Hz.
    return 1000.0 * std::pow (10.0, (band - thousandHertzBand) / 10.0);
}

double ThirdOctaveBands::nominalHz (int band)
{
    return nominalCentres[(size_t) band];
}

double ThirdOctaveBands::lowerEdgeHz (int band)
{
    // Each edge lies a twentieth of a decade from the centre, at about ×0.891 below and ×1.122
    // above, so band 15 spans about 891 to 1122 Hz.
    return centreHz (band) * std::pow (10.0, -0.05);
}

double ThirdOctaveBands::upperEdgeHz (int band)
{
    return centreHz (band) * std::pow (10.0, 0.05);
}

bool ThirdOctaveBands::fitsBelowNyquist (int band, double sampleRate)
{
    return upperEdgeHz (band) <= sampleRate / 2.0;
}

ThirdOctaveBands::Energies ThirdOctaveBands::fold (const std::vector<double>& power, double binHz)
{
    Energies energies{};
    const int bins = (int) power.size();
    for (int band = 0; band < count; ++band)
    {
        const double lower = lowerEdgeHz (band) / binHz;
        const double upper = upperEdgeHz (band) / binHz;
        // Edges are converted to bin units, and each bin covers [bin - 0.5, bin + 0.5]: with 10 Hz
        // bins, band 15 runs from 89.125 to 112.2, so bin 89 adds 0.375 of its power.
        const int first = std::max (0, (int) std::floor (lower + 0.5));
        const int last = std::min (bins - 1, (int) std::floor (upper + 0.5));

        double sum = 0.0;
        for (int bin = first; bin <= last; ++bin)
        {
            const double overlap = std::min (upper, bin + 0.5) - std::max (lower, bin - 0.5);
            if (overlap > 0.0)
                sum += power[(size_t) bin] * overlap;
        }
        energies[(size_t) band] = sum;
    }
    return energies;
}

ThirdOctaveBands::Curve ThirdOctaveBands::balanceCurve (const Energies& energies, double sampleRate)
{
    double loudest = 0.0;
    for (int band = 0; band < count; ++band)
        if (fitsBelowNyquist (band, sampleRate))
            loudest = std::max (loudest, energies[(size_t) band]);

    Curve curve{};
    // !(loudest > 0.0) is also true for NaN, so silent or non-finite input returns a curve with no
    // levels.
    if (!(loudest > 0.0) || !std::isfinite (loudest))
        return curve;

    const double floor = loudest * std::pow (10.0, -floorBelowLoudestDb / 10.0);
    double sum = 0.0;
    int compared = 0;
    for (int band = 0; band < count; ++band)
    {
        if (!fitsBelowNyquist (band, sampleRate))
            continue;
        // The floor keeps log10 away from zero, so a silent band reads at the floor level.
        const double level = 10.0 * std::log10 (std::max (floor, energies[(size_t) band]));
        curve[(size_t) band] = level;
        if (isCompared (band))
        {
            sum += level;
            ++compared;
        }
    }

    // With no compared bands the mean is 0, and the levels stay absolute dB.
    const double mean = compared > 0 ? sum / compared : 0.0;
    for (auto& level : curve)
        if (level.has_value())
            *level -= mean;
    return curve;
}

} // namespace tarnwell

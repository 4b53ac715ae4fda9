/*
 * Computes the band split's power response at the analysed bins from the filter kernels, without
 * filtering any audio. The constructor fills a cosine table and the amplitude responses of the
 * bands above the first, which stay fixed. powerFor rebuilds the bank only to get the settings'
 * low cut and gains, takes band 0's response from it, and adds the fixed bands scaled by their
 * gains.
 */
#include "assist/ToneResponse.h"

#include "chain/CrossoverBank.h"

#include <cmath>

namespace tarnwell
{

ToneResponse::ToneResponse (int tapCount, double rate, double spacing, int binCount)
    : taps (tapCount)
    , sampleRate (rate)
    , binHz (spacing)
    , bins (binCount)
    , cosines ((size_t) bins * (size_t) ((taps - 1) / 2))
{
    const int half = (taps - 1) / 2;
    const double pi = 3.14159265358979323846;
    for (int b = 0; b < bins; ++b)
    {
        // The bin's angular frequency in radians per sample: bin 100 at 10 Hz spacing and 44100 Hz
        // is about 0.1425.
        const double omega = 2.0 * pi * b * binHz / sampleRate;
        for (int m = 1; m <= half; ++m)
            cosines[(size_t) b * (size_t) half + (size_t) (m - 1)] = std::cos (omega * m);
    }

    CrossoverBank::Gains unity;
    unity.fill (1.0);
    // Unit gains and a 5 Hz low cut; only bands from 1 upward are kept from this bank, and band 0
    // is recomputed at each settings' low cut.
    const CrossoverBank bank (taps, sampleRate, 5.0, unity);
    for (int band = 1; band < CrossoverBank::numBands; ++band)
    {
        const auto* filter = bank.getFilter (band);
        fixedBands.push_back (filter != nullptr ? amplitudeOf (filter->getCoefficients())
                                                : std::vector<double>());
    }
}

std::vector<double> ToneResponse::amplitudeOf (const std::vector<double>& kernel) const
{
    const int centre = (taps - 1) / 2;
    std::vector<double> amplitude ((size_t) bins);
    for (int b = 0; b < bins; ++b)
    {
        const double* row = cosines.data() + (size_t) b * (size_t) centre;
        // Symmetry pairs each tap with its mirror around the centre tap: with 5 taps this is h[2]
        // + 2 h[3] cos ω + 2 h[4] cos 2ω, and at bin 0 it is the sum of all taps.
        double sum = kernel[(size_t) centre];
        for (int m = 1; m <= centre; ++m)
            sum += 2.0 * kernel[(size_t) (centre + m)] * row[m - 1];
        amplitude[(size_t) b] = sum;
    }
    return amplitude;
}

std::vector<double> ToneResponse::powerFor (const MasteringSettings& settings) const
{
    const auto gains = CrossoverBank::gainsFor (settings);
    const CrossoverBank bank (taps, sampleRate, settings.lowCutHz, gains);

    std::vector<double> amplitude ((size_t) bins, 0.0);
    if (const auto* first = bank.getFilter (0))
    {
        const auto response = amplitudeOf (first->getCoefficients());
        for (int b = 0; b < bins; ++b)
            amplitude[(size_t) b] = gains[0] * response[(size_t) b];
    }
    for (int band = 1; band < CrossoverBank::numBands; ++band)
    {
        const auto& response = fixedBands[(size_t) (band - 1)];
        if (!response.empty())
            for (int b = 0; b < bins; ++b)
                amplitude[(size_t) b] += gains[(size_t) band] * response[(size_t) b];
    }

    std::vector<double> power ((size_t) bins);
    // Squaring drops the amplitude's sign.
    for (int b = 0; b < bins; ++b)
        power[(size_t) b] = amplitude[(size_t) b] * amplitude[(size_t) b];
    return power;
}

} // namespace tarnwell

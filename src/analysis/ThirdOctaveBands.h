#pragma once

#include <array>
#include <optional>
#include <vector>

namespace tarnwell
{

/** The third-octave bands of the tonal balance, 31.5 Hz to 16 kHz (IEC 61260
    base-ten centres, 1000 x 10^(k / 10) Hz), and how a power spectrum is folded
    into them. */
class ThirdOctaveBands final
{
public:
    static constexpr int count = 28;

    /** The bands a comparison and a curve's mean take: 63 Hz to 12.5 kHz. */
    static constexpr int firstCompared = 3;
    static constexpr int lastCompared = 26;

    using Energies = std::array<double, count>;
    using Curve = std::array<std::optional<double>, count>;

    /** The exact centre frequency of a band, in Hz. */
    static double centreHz (int band);

    /** The nominal centre the band is named by: 31.5, 40, ... 16000. */
    static double nominalHz (int band);

    static double lowerEdgeHz (int band);
    static double upperEdgeHz (int band);

    static bool isCompared (int band) { return band >= firstCompared && band <= lastCompared; }

    /** Whether the whole band lies below the Nyquist frequency of sampleRate. */
    static bool fitsBelowNyquist (int band, double sampleRate);

    /** Each band's share of a spectrum whose bin b stands for the frequencies
        (b +- 1/2) x binHz: every bin counts with the fraction of its width that
        lies in the band, so that a band's width is exact whatever the spacing. */
    static Energies fold (const std::vector<double>& power, double binHz);

    /** The curve of band energies in dB with its mean over the compared bands
        removed, so that curves compare by shape alone. Bands that do not fit
        below the Nyquist frequency are left out; a band with no energy reads
        floorBelowLoudestDb under the loudest band, so the curve stays finite.
        All bands are left out when there is no energy at all. */
    static Curve balanceCurve (const Energies& energies, double sampleRate);

    static constexpr double floorBelowLoudestDb = 120.0;
};

} // namespace tarnwell

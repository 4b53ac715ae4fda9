/*
 * Designs the matching curve in stages. Both spectra mark silent points, and those points and the
 * frequency limits become regions along log2 of the frequency. Each point gets an ease weight from
 * its distance to the nearest region. Both spectra are smoothed at each point, leaving out silent
 * and above-Nyquist bins, and the level differences are centred on their mean over the compared
 * range. design() then limits each difference, scales it by its weight, records what the limit
 * cut, and predicts the remaining distance through balanceAfter().
 */
#include "matching/MatchCurveDesigner.h"

#include "analysis/TonalDistance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarnwell
{

namespace
{
    constexpr int pointCount = MatchCurve::pointCount;
    // Half the spacing of the curve's points, so each point covers 1/24 octave to either side.
    constexpr double halfPointOctaves = 1.0 / 24.0;
    constexpr double pi = 3.14159265358979323846;

    using PointFlags = std::array<bool, pointCount>;
    using PointValues = std::array<double, pointCount>;

    /** Where matching has nothing to work on, as distances along log2 of the frequency. */
    struct Interval
    {
        double low = 0.0;
        double high = 0.0;
    };

    double nyquistHz (const TrackAnalysis& analysis)
    {
        return analysis.sampleRate / 2.0;
    }

    /** The energy of power from lowHz to highHz, every bin b standing for the
        frequencies (b +- 1/2) x binHz and counting with the fraction of its
        width inside, as the third-octave bands count them. */
    double energyBetween (const std::vector<double>& power, double binHz, double lowHz, double highHz)
    {
        const double lower = lowHz / binHz;
        const double upper = highHz / binHz;
        // Bin b spans b - 1/2 to b + 1/2 in bin units, so rounding lower + 0.5 down finds the bin
        // holding lowHz; lower = 3.7 gives first bin 4, which covers 3.5 to 4.5.
        const int first = std::max (0, (int) std::floor (lower + 0.5));
        const int last = std::min ((int) power.size() - 1, (int) std::floor (upper + 0.5));
        double sum = 0.0;
        for (int bin = first; bin <= last; ++bin)
        {
            // Only the part of the bin's width inside the range counts: for lower = 3.7, bin 4
            // counts 0.8 of its power.
            const double overlap = std::min (upper, bin + 0.5) - std::max (lower, bin - 0.5);
            if (overlap > 0.0)
                sum += power[(size_t) bin] * overlap;
        }
        return sum;
    }

    double loudestBandEnergy (const TrackAnalysis& analysis)
    {
        const auto bands = ThirdOctaveBands::fold (analysis.averagePower, analysis.binHz);
        double loudest = 0.0;
        for (int band = 0; band < ThirdOctaveBands::count; ++band)
            if (ThirdOctaveBands::fitsBelowNyquist (band, analysis.sampleRate))
                loudest = std::max (loudest, bands[(size_t) band]);
        return loudest;
    }

    /** Marks the points below the file's Nyquist frequency whose twelfth of an
        octave, counted per third of an octave, lies more than the stated level
        under the file's loudest third-octave band. */
    void markSilentPoints (const TrackAnalysis& analysis, PointFlags& silent)
    {
        const double loudest = loudestBandEnergy (analysis);
        // A power ratio: 60 dB below gives the loudest band's energy times 10^-6.
        const double threshold = loudest * std::pow (10.0, -MatchCurveDesigner::deadBelowLoudestDb / 10.0);
        // A twelfth of an octave times four stands for a third of an octave, so the energy is
        // compared like with like against a band.
        const double toThirdOctave = 4.0;
        for (int point = 0; point < pointCount; ++point)
        {
            const double hz = MatchCurve::pointHz (point);
            const double low = hz * std::exp2 (-halfPointOctaves);
            const double high = hz * std::exp2 (halfPointOctaves);
            // Points reaching past Nyquist are not marked; the Nyquist region in
            // regionsWithoutMatching covers them.
            if (high > nyquistHz (analysis))
                continue;
            const double energy =
                toThirdOctave * energyBetween (analysis.averagePower, analysis.binHz, low, high);
            if (!(energy >= threshold))
                silent[(size_t) point] = true;
        }
    }

    std::vector<Interval> regionsWithoutMatching (const PointFlags& silent, double nyquist)
    {
        const double infinity = std::numeric_limits<double>::infinity();
        // Three open-ended regions: below lowestHz, above highestHz and above the lower Nyquist
        // frequency; each silent point adds one a point wide.
        std::vector<Interval> regions{{-infinity, std::log2 (MatchCurveDesigner::lowestHz)},
                                      {std::log2 (MatchCurveDesigner::highestHz), infinity},
                                      {std::log2 (nyquist), infinity}};
        for (int point = 0; point < pointCount; ++point)
            if (silent[(size_t) point])
            {
                const double centre = std::log2 (MatchCurve::pointHz (point));
                regions.push_back ({centre - halfPointOctaves, centre + halfPointOctaves});
            }
        return regions;
    }

    /** 0 inside the regions, rising along a raised cosine to 1 at easeOctaves from the nearest. */
    double easeWeight (double hz, const std::vector<Interval>& regions)
    {
        const double x = std::log2 (hz);
        double nearest = std::numeric_limits<double>::infinity();
        for (const auto& region : regions)
            nearest = std::min (nearest, std::max ({0.0, region.low - x, x - region.high}));
        if (nearest >= MatchCurveDesigner::easeOctaves)
            return 1.0;
        // Halfway through the ease, 1/6 octave from a region, cos (pi / 2) is 0 and the weight is
        // 0.5.
        return 0.5 - 0.5 * std::cos (pi * nearest / MatchCurveDesigner::easeOctaves);
    }

    /** The point nearest hz, or -1 beyond the curve's ends. */
    int nearestPoint (double hz)
    {
        // Rounds to the nearest semitone step and shifts it to an index: 1000 Hz gives 0 + 68 =
        // point 68.
        const auto point = (int) std::lround (12.0 * std::log2 (hz / 1000.0)) - MatchCurve::firstStep;
        return point >= 0 && point < pointCount ? point : -1;
    }

    /** The level in dB of the spectrum's mean power per bin about pointHz under
        the smoothing window, leaving out the silent points' bins and those at
        or above nyquist; nothing when no bin with energy remains, or when the
        energy is not finite. */
    std::optional<double> smoothedLevelDb (const TrackAnalysis& analysis, double pointHz,
                                           const PointFlags& silent, double nyquist)
    {
        const auto& power = analysis.averagePower;
        const double span = MatchCurveDesigner::smoothingOctaves;
        // Bins within smoothingOctaves to either side of the point; bin 0 is skipped, since the
        // weight would take log2 of 0 Hz.
        const int first = std::max (1, (int) std::ceil (pointHz * std::exp2 (-span) / analysis.binHz));
        const int last =
            std::min ((int) power.size() - 1, (int) std::floor (pointHz * std::exp2 (span) / analysis.binHz));
        double sum = 0.0;
        double weights = 0.0;
        for (int bin = first; bin <= last; ++bin)
        {
            const double hz = bin * analysis.binHz;
            const int point = nearestPoint (hz);
            if (hz >= nyquist || (point >= 0 && silent[(size_t) point]))
                continue;
            // Hann weight along log2 of the frequency: 1 at pointHz, 0 a span away; at pointHz x
            // 2^(1/6) the log ratio over the span is 0.5, so the weight is 0.5.
            const double weight = 0.5 + 0.5 * std::cos (pi * std::log2 (hz / pointHz) / span);
            sum += weight * power[(size_t) bin];
            weights += weight;
        }
        // A positive sum needs some positive weight, so the division below never divides by a
        // weight total of 0; a NaN sum fails the first test.
        if (!(sum > 0.0) || !std::isfinite (sum))
            return std::nullopt;
        return 10.0 * std::log10 (sum / weights);
    }

    bool inComparedRange (double hz)
    {
        return hz >= ThirdOctaveBands::lowerEdgeHz (ThirdOctaveBands::firstCompared) &&
               hz <= ThirdOctaveBands::upperEdgeHz (ThirdOctaveBands::lastCompared);
    }

    std::optional<double> distanceBetween (const ThirdOctaveBands::Curve& a, const ThirdOctaveBands::Curve& b)
    {
        const auto distance = TonalDistance::between (a, b);
        return distance.has_value() ? std::optional<double> (distance->rmsDb) : std::nullopt;
    }

    /** The reference's level minus the mix's at every point that matching
        works on, each weighted by its ease; weights of 0 elsewhere. */
    struct Differences
    {
        PointValues differenceDb{};
        PointValues weight{};
    };

    Differences differencesOf (const TrackAnalysis& mix, const TrackAnalysis& reference)
    {
        PointFlags silent{};
        markSilentPoints (mix, silent);
        // Both files mark one shared set, so a region dead in either file is left unmatched for
        // both.
        markSilentPoints (reference, silent);
        // The lower Nyquist frequency of the two bounds both the smoothing and the regions.
        const double nyquist = std::min (nyquistHz (mix), nyquistHz (reference));
        const auto regions = regionsWithoutMatching (silent, nyquist);

        Differences differences;
        for (int point = 0; point < pointCount; ++point)
        {
            const double hz = MatchCurve::pointHz (point);
            const double weight = easeWeight (hz, regions);
            if (weight <= 0.0)
                continue;
            const auto mixDb = smoothedLevelDb (mix, hz, silent, nyquist);
            const auto referenceDb = smoothedLevelDb (reference, hz, silent, nyquist);
            // A point whose smoothing finds no energy in either file keeps weight 0, and so a gain
            // of 0 dB.
            if (!mixDb.has_value() || !referenceDb.has_value())
                continue;
            differences.differenceDb[(size_t) point] = *referenceDb - *mixDb;
            differences.weight[(size_t) point] = weight;
        }
        return differences;
    }

    /** Takes the differences about their mean over the compared range; false
        when no point there is matched. */
    bool removeMean (Differences& differences)
    {
        double sum = 0.0;
        int count = 0;
        for (int point = 0; point < pointCount; ++point)
            if (differences.weight[(size_t) point] > 0.0 && inComparedRange (MatchCurve::pointHz (point)))
            {
                sum += differences.differenceDb[(size_t) point];
                ++count;
            }
        if (count == 0)
            return false;
        // Unmatched points are shifted too, but their weight of 0 keeps them out of the curve.
        for (auto& difference : differences.differenceDb)
            difference -= sum / count;
        return true;
    }
} // namespace

MatchCurveDesign MatchCurveDesigner::design (const TrackAnalysis& mix, const TrackAnalysis& reference)
{
    MatchCurveDesign design;
    design.distanceBeforeDb = distanceBetween (mix.balanceDb, reference.balanceDb);
    // Starts equal to the distance before, so each early return reports that nothing changed.
    design.residualDistanceDb = design.distanceBeforeDb;
    if (mix.averagePower.empty() || reference.averagePower.empty())
        return design;

    auto differences = differencesOf (mix, reference);
    if (!removeMean (differences))
        return design;

    MatchCurve::Gains gains{};
    for (int point = 0; point < pointCount; ++point)
    {
        const double weight = differences.weight[(size_t) point];
        if (weight <= 0.0)
            continue;
        const double wanted = differences.differenceDb[(size_t) point];
        // The limit comes before the ease: wanting 15 dB at weight 0.5 gives 12 x 0.5 = 6 dB.
        const double limited = std::clamp (wanted, -limitDb, limitDb);
        gains[(size_t) point] = weight * limited;

        if (limited == wanted)
            continue;
        const double hz = MatchCurve::pointHz (point);
        auto& clipping = design.clipping;
        if (!clipping.has_value())
            clipping = MatchCurveDesign::Clipping{hz, hz, 0.0};
        clipping->highestHz = hz;
        clipping->largestExcessDb = std::max (clipping->largestExcessDb, std::abs (wanted - limited));
    }

    design.curve = MatchCurve (gains);
    design.residualDistanceDb = distanceBetween (balanceAfter (mix, design.curve), reference.balanceDb);
    return design;
}

ThirdOctaveBands::Curve MatchCurveDesigner::balanceAfter (const TrackAnalysis& mix, const MatchCurve& curve)
{
    auto power = mix.averagePower;
    for (size_t bin = 0; bin < power.size(); ++bin)
        power[bin] *= std::pow (10.0, curve.gainDbAt ((double) bin * mix.binHz) / 10.0);
    return ThirdOctaveBands::balanceCurve (ThirdOctaveBands::fold (power, mix.binHz), mix.sampleRate);
}

} // namespace tarnwell

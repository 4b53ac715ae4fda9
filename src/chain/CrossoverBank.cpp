/*
 * Designs the eleven FIR bands of one job, derives their gains from the tonal settings, and runs
 * the reference split that sums one group's bands one sample at a time. The constructor designs
 * the bands once, and splitReference works on copies of them, so the bank's own filters never
 * advance.
 */
#include "chain/CrossoverBank.h"

#include "passes/Decibels.h"

#include <vector>

namespace tarnwell
{

namespace
{
    struct BandEdges
    {
        double lower;
        double upper; // 0 for the top band, a high-pass
    };

    /** Band edges in Hz; the first band's lower edge is the job's low-cut frequency. */
    constexpr std::array<BandEdges, CrossoverBank::numBands> fixedEdges{{
        {0.0, 100.0},
        {100.0, 180.0},
        {180.0, 360.0},
        {360.0, 1000.0},
        {1000.0, 1800.0},
        {1800.0, 2500.0},
        {2500.0, 4000.0},
        {4000.0, 5000.0},
        {5000.0, 6500.0},
        {6500.0, 8000.0},
        {8000.0, 0.0},
    }};
} // namespace

CrossoverBank::CrossoverBank (int tapCount, double sampleRate, double lowCutHz, const Gains& bandGains)
    : taps (tapCount)
    , gains (bandGains)
{
    for (int band = 0; band < numBands; ++band)
    {
        const auto& edges = fixedEdges[(size_t) band];
        // Band 0 takes the low-cut frequency in place of its table edge of 0, so the bank's sum
        // starts there.
        const double lower = band == 0 ? lowCutHz : edges.lower;
        filters[(size_t) band] = designBand (taps, sampleRate, lower, edges.upper);
    }
}

std::optional<FirFilter> CrossoverBank::designBand (int taps, double sampleRate, double lower, double upper)
{
    if (upper > 0.0)
    {
        FirFilter bandPass (taps, sampleRate, lower, upper);
        if (bandPass.isValid())
            return bandPass;

        // Only a bad upper edge falls back to a high-pass. validateBandPass checks the edge order
        // and the lower edge first, so this point is reached only with a usable lower edge; any
        // other failure drops the band.
        if (bandPass.getErrorCode() != FirFilter::bandPassBadUpperEdge)
            return std::nullopt;
    }

    FirFilter highPass (taps, sampleRate, lower);
    if (highPass.isValid())
        return highPass;

    // A high-pass that fails validation or allocation, such as one whose lower edge is at or above
    // half the rate, leaves the band contributing nothing.
    return std::nullopt;
}

CrossoverBank::Gains CrossoverBank::gainsFor (const MasteringSettings& s)
{
    const double clarity = s.clarityDb;
    const double brightness = s.brightnessDb;

    // For example, lowGainDb 6 lifts band 0 by 6 dB and cuts band 1 by 2 dB, and clarity 5 gives
    // +5, -5 and +2 dB on bands 4 to 6.
    return {dbToGain (s.lowGainDb),      dbToGain (-(s.lowGainDb / 3.0f)),
            dbToGain (s.bodyGainDb),     1.0,
            dbToGain (clarity),          dbToGain (-clarity),
            dbToGain (clarity / 2.5),    1.0,
            dbToGain (brightness * 0.3), dbToGain (brightness * 0.6),
            dbToGain (brightness * 0.6)};
}

bool CrossoverBank::canRun() const
{
    return filters[0].has_value();
}

const FirFilter* CrossoverBank::getFilter (int band) const
{
    const auto& filter = filters[(size_t) band];
    return filter.has_value() ? &*filter : nullptr;
}

int CrossoverBank::firstBandOf (BandGroup group)
{
    // Bass is bands 0 to 2, mid is 3 to 6 and high is 7 to 10, with bandCountOf giving the
    // matching counts.
    constexpr std::array<int, 3> first{0, 3, 7};
    return first[(size_t) group];
}

int CrossoverBank::bandCountOf (BandGroup group)
{
    constexpr std::array<int, 3> count{3, 4, 4};
    return count[(size_t) group];
}

void CrossoverBank::splitReference (BandGroup group, const float* input, float* output, int start,
                                    int end) const
{
    const int first = firstBandOf (group);
    const int count = bandCountOf (group);

    // These copies are reset below, so each call starts from zero history and the bank's filters
    // stay untouched in this const method.
    std::vector<std::optional<FirFilter>> channelFilters;
    for (int m = 0; m < count; ++m)
        channelFilters.push_back (filters[(size_t) (first + m)]);

    for (auto& filter : channelFilters)
        if (filter.has_value())
            filter->reset();

    // Four slots fit the largest group; combine reads y[0] and y[1] unconditionally, so it needs
    // at least two bands.
    std::array<double, 4> y{};
    for (int i = start; i < end; ++i)
    {
        const double x = input[i];
        for (int m = 0; m < count; ++m)
            y[(size_t) m] =
                channelFilters[(size_t) m].has_value() ? channelFilters[(size_t) m]->doSample (x) : 0.0;

        double sum;
        combine (y.data(), gains.data() + first, count, sum);
        output[i] = (float) sum;
    }
}

} // namespace tarnwell

/*
 * Compares two balance curves by shape: the mean difference over the compared bands that both
 * curves hold is removed, then the RMS and the largest remaining difference are taken over those
 * same bands.
 */
#include "analysis/TonalDistance.h"

#include <cmath>

namespace tarnwell
{

std::optional<TonalDistance> TonalDistance::between (const ThirdOctaveBands::Curve& a,
                                                     const ThirdOctaveBands::Curve& b)
{
    double sum = 0.0;
    int shared = 0;
    for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
        if (a[(size_t) band].has_value() && b[(size_t) band].has_value())
        {
            sum += *a[(size_t) band] - *b[(size_t) band];
            ++shared;
        }
    if (shared == 0)
        return std::nullopt;

    // For example a = 3 and 5 dB against b = 0 and 0 dB gives a mean of 4, differences of −1 and
    // +1 and an RMS of 1, so a level offset alone reads 0.
    const double mean = sum / shared;
    TonalDistance distance;
    double squares = 0.0;
    // This starts below any absolute value, so the first shared band always sets furthestBand, and
    // on a tie the lower band stays.
    double furthest = -1.0;
    for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
    {
        if (!a[(size_t) band].has_value() || !b[(size_t) band].has_value())
            continue;
        const double difference = *a[(size_t) band] - *b[(size_t) band] - mean;
        distance.differencesDb[(size_t) band] = difference;
        squares += difference * difference;
        if (std::abs (difference) > furthest)
        {
            furthest = std::abs (difference);
            distance.furthestBand = band;
        }
    }
    distance.rmsDb = std::sqrt (squares / shared);
    return distance;
}

} // namespace tarnwell

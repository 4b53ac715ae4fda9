/*
 * Spaces the curve's points a twelfth of an octave apart from 1 kHz and reads gains between them
 * linearly along log2 of the frequency.
 */
#include "matching/MatchCurve.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

double MatchCurve::pointHz (int point)
{
    return 1000.0 * std::exp2 ((double) (firstStep + point) / 12.0);
}

double MatchCurve::gainDbAt (double hz) const
{
    // Also catches zero, negative and NaN hz before log2 is taken.
    if (!(hz > pointHz (0)))
        return gains.front();
    const auto position = 12.0 * std::log2 (hz / 1000.0) - (double) firstStep;
    if (position >= (double) (pointCount - 1))
        return gains.back();
    const auto below = (int) std::floor (position);
    const auto fraction = position - (double) below;
    // At 1000 x 2^(0.5 / 12) Hz, position is 68.5: halfway between gains[68] and gains[69].
    return gains[(size_t) below] + fraction * (gains[(size_t) below + 1] - gains[(size_t) below]);
}

MatchCurve MatchCurve::scaled (double percent) const
{
    auto result = gains;
    for (auto& gain : result)
        gain *= percent / 100.0;
    return MatchCurve (result);
}

bool MatchCurve::isFlat() const
{
    return std::all_of (gains.begin(), gains.end(), [] (double gain) { return gain == 0.0; });
}

} // namespace tarnwell

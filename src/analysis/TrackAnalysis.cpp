/*
 * Gives the ratio only when both the loudness and the true peak are finite; for example, −1 dBTP
 * over −9 LUFS gives 8 dB.
 */
#include "analysis/TrackAnalysis.h"

#include <cmath>

namespace tarnwell
{

std::optional<double> TrackAnalysis::plrDb() const
{
    if (!loudness.has_value() || !std::isfinite (loudness->integratedLufs) ||
        !std::isfinite (loudness->truePeakDbtp))
        return std::nullopt;
    return loudness->truePeakDbtp - loudness->integratedLufs;
}

} // namespace tarnwell

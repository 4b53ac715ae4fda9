#pragma once

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalysis.h"

#include <optional>

namespace tarnwell
{

/** The source (A) and the result (B) over the processed range, the reference
    (R) over the whole of it, and how far A and B lie from R: what the
    tonal-balance view and B's readout show. */
struct TonalComparison
{
    std::optional<TrackAnalysis> source;
    std::optional<TrackAnalysis> result;
    std::optional<TrackAnalysis> reference;

    std::optional<TonalDistance> sourceToReference;
    std::optional<TonalDistance> resultToReference;

    /** The ceiling's deepest cut in B, in dB (0 when it never acted); nothing
        while B has not been through a ceiling. */
    std::optional<double> ceilingCutDb;
};

} // namespace tarnwell

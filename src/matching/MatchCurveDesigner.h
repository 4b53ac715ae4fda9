#pragma once

#include "analysis/ThirdOctaveBands.h"
#include "analysis/TrackAnalysis.h"
#include "matching/MatchCurve.h"

#include <optional>

namespace tarnwell
{

/** A curve that brings one long-term tonal balance to another, with what the
    limit left out of it. */
struct MatchCurveDesign
{
    MatchCurve curve;

    /** Where the curve reached past the limit, and how far. */
    struct Clipping
    {
        double lowestHz = 0.0;
        double highestHz = 0.0;

        /** The most the curve wanted beyond the limit, in dB. */
        double largestExcessDb = 0.0;
    };

    /** Nothing when the limit cut nothing. */
    std::optional<Clipping> clipping;

    /** The tonal distance of the mix to the reference, and the distance the
        curve at full amount is predicted to leave; nothing when the balances
        share no compared band. */
    std::optional<double> distanceBeforeDb;
    std::optional<double> residualDistanceDb;
};

/** Designs the curve that brings a mix's long-term tonal balance to a
    reference's, from the power spectra of their analyses.

    Each spectrum is smoothed at every point of the curve (twelve to the octave)
    under a Hann window a third of an octave to either side along the logarithm
    of the frequency, which follows the third-octave bands of the tonal balance.
    The curve is the reference's level minus the mix's, about their mean over
    the compared bands (63 Hz to 12.5 kHz) as the tonal distance takes it,
    limited to +-limitDb.

    The curve is eased to 0 dB where matching has nothing to work on: below
    lowestHz, above highestHz, above either file's Nyquist frequency, and
    wherever either file has no energy: a twelfth of an octave whose energy,
    counted per third of an octave, lies more than deadBelowLoudestDb under the
    file's loudest third-octave band. Such regions are left out of the
    smoothing too, so that a band-limited file's edge reads as the level below
    it, and the curve reaches 0 dB at them along a raised cosine over
    easeOctaves: a band-limited mix is not boosted above its edge, a
    band-limited reference does not cut the mix above its. */
class MatchCurveDesigner final
{
public:
    static constexpr double limitDb = 12.0;
    static constexpr double lowestHz = 25.0;
    static constexpr double highestHz = 18000.0;
    static constexpr double deadBelowLoudestDb = 60.0;
    static constexpr double easeOctaves = 1.0 / 3.0;
    static constexpr double smoothingOctaves = 1.0 / 3.0;

    /** A flat curve when either analysis holds no spectrum (silence). */
    static MatchCurveDesign design (const TrackAnalysis& mix, const TrackAnalysis& reference);

    /** The tonal balance the mix is predicted to have after the curve. */
    static ThirdOctaveBands::Curve balanceAfter (const TrackAnalysis& mix, const MatchCurve& curve);
};

} // namespace tarnwell

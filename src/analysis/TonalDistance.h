#pragma once

#include "analysis/ThirdOctaveBands.h"

#include <optional>

namespace tarnwell
{

/** How far apart two tonal balances are: the RMS of their band differences
    over 63 Hz to 12.5 kHz, over the bands both have. The differences are
    taken about their mean over those bands, so that two curves whose bands
    differ (one file's Nyquist frequency lies lower) still compare by shape. */
struct TonalDistance
{
    double rmsDb = 0.0;

    /** Per band, the first curve minus the second, about their mean; left out
        where either curve has no value or the band is not compared. */
    ThirdOctaveBands::Curve differencesDb{};

    /** The compared band where the curves lie furthest apart. */
    int furthestBand = ThirdOctaveBands::firstCompared;

    /** Nothing when the curves share no compared band. */
    static std::optional<TonalDistance> between (const ThirdOctaveBands::Curve& a,
                                                 const ThirdOctaveBands::Curve& b);
};

} // namespace tarnwell

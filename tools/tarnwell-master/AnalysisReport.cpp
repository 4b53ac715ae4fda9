/*
 * Turns the analyses of a source, a result and a reference track into a fixed-width text table and
 * into a nested var object. A missing analysis, or a missing or non-finite number, becomes n/a in
 * the table and a void var in the object. Tonal distances are computed here, from each balance
 * curve to the reference's, and exist only when both analyses are present.
 */
#include "AnalysisReport.h"

#include "analysis/TonalDistance.h"

#include <cmath>
#include <sstream>

namespace tarnwell
{

namespace
{
    // The longest row label, Tonal distance to ref, fills these 21 characters exactly.
    constexpr int labelWidth = 21;
    constexpr int columnWidth = 12;

    double rounded (double value, int decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        // Example: 1.23456 to 2 decimals scales to 123.456, rounds to 123 and gives 1.23.
        return std::round (value * scale) / scale;
    }

    juce::var number (std::optional<double> value, int decimals)
    {
        return value.has_value() && std::isfinite (*value) ? juce::var (rounded (*value, decimals))
                                                           : juce::var();
    }

    juce::var curveVar (const ThirdOctaveBands::Curve& curve, int decimals)
    {
        juce::Array<juce::var> values;
        for (const auto& band : curve)
            values.add (number (band, decimals));
        return values;
    }

    juce::var analysisVar (const std::optional<TrackAnalysis>& analysis)
    {
        if (!analysis.has_value())
            return {};
        auto object = std::make_unique<juce::DynamicObject>();
        const auto& loudness = analysis->loudness;
        object->setProperty ("integratedLufs",
                             number (loudness ? std::optional (loudness->integratedLufs) : std::nullopt, 2));
        object->setProperty ("loudnessRangeLu",
                             number (loudness ? std::optional (loudness->loudnessRangeLu) : std::nullopt, 2));
        object->setProperty ("truePeakDbtp",
                             number (loudness ? std::optional (loudness->truePeakDbtp) : std::nullopt, 2));
        object->setProperty ("plrDb", number (analysis->plrDb(), 2));
        object->setProperty ("balanceDb", curveVar (analysis->balanceDb, 2));
        object->setProperty ("widthRatio", curveVar (analysis->widthRatio, 3));
        return juce::var (object.release());
    }

    std::optional<TonalDistance> distanceOf (const std::optional<TrackAnalysis>& analysis,
                                             const std::optional<TrackAnalysis>& reference)
    {
        if (!analysis.has_value() || !reference.has_value())
            return std::nullopt;
        return TonalDistance::between (analysis->balanceDb, reference->balanceDb);
    }

    juce::var distanceVar (const std::optional<TonalDistance>& distance)
    {
        if (!distance.has_value())
            return {};
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("rmsDb", rounded (distance->rmsDb, 2));
        object->setProperty ("furthestBandHz", ThirdOctaveBands::nominalHz (distance->furthestBand));
        object->setProperty ("differencesDb", curveVar (distance->differencesDb, 2));
        return juce::var (object.release());
    }

    juce::String cell (const std::optional<double>& value, const char* unit)
    {
        const auto text = value.has_value() && std::isfinite (*value) ? juce::String (*value, 1) + unit
                                                                      : juce::String ("n/a");
        // Values show one decimal plus the unit, right-aligned in 12 characters.
        return text.paddedLeft (' ', columnWidth);
    }

    /** "31.5 Hz", "1.25 kHz": the nominal centre in general notation. */
    juce::String bandName (int band)
    {
        const double hz = ThirdOctaveBands::nominalHz (band);
        std::ostringstream text;
        // Default stream formatting prints 1250 Hz as 1.25 kHz and keeps 31.5 Hz as 31.5 Hz.
        if (hz >= 1000.0)
            text << hz / 1000.0 << " kHz";
        else
            text << hz << " Hz";
        return text.str();
    }

    std::optional<double> levelOf (const std::optional<TrackAnalysis>& analysis, int band)
    {
        return analysis.has_value() ? analysis->balanceDb[(size_t) band] : std::nullopt;
    }
} // namespace

juce::String AnalysisReport::toTable() const
{
    juce::String table;
    table << juce::String ("Tonal balance (dB)").paddedRight (' ', labelWidth)
          << juce::String ("Source").paddedLeft (' ', columnWidth)
          << juce::String ("Result").paddedLeft (' ', columnWidth)
          << juce::String ("Reference").paddedLeft (' ', columnWidth) << "\n";
    // One row per third-octave band, lowest index first, shows the source, result and reference
    // levels side by side.
    for (int band = 0; band < ThirdOctaveBands::count; ++band)
        table << ("  " + bandName (band)).paddedRight (' ', labelWidth) << cell (levelOf (source, band), "")
              << cell (levelOf (result, band), "") << cell (levelOf (reference, band), "") << "\n";

    const auto ratio = [] (const std::optional<TrackAnalysis>& analysis)
    { return analysis.has_value() ? analysis->plrDb() : std::nullopt; };
    table << juce::String ("Peak-to-loudness").paddedRight (' ', labelWidth) << cell (ratio (source), " dB")
          << cell (ratio (result), " dB") << cell (ratio (reference), " dB") << "\n";

    const auto distance = [&] (const std::optional<TrackAnalysis>& analysis)
    {
        const auto found = distanceOf (analysis, reference);
        return found.has_value() ? std::optional (found->rmsDb) : std::nullopt;
    };
    // Only source and result get a distance, so this row has no reference cell.
    table << juce::String ("Tonal distance to ref").paddedRight (' ', labelWidth)
          << cell (distance (source), " dB") << cell (distance (result), " dB") << "\n";
    // Only the result's furthest band is named, with its signed difference from the reference to
    // one decimal. The line is left out when the result or the reference is missing.
    if (const auto after = distanceOf (result, reference))
        table << juce::String ("Furthest from ref").paddedRight (' ', labelWidth)
              << bandName (after->furthestBand) << " ("
              << juce::String (*after->differencesDb[(size_t) after->furthestBand], 1) << " dB)\n";
    return table;
}

juce::var AnalysisReport::toVar() const
{
    juce::Array<juce::var> bands;
    // bandsHz lists the nominal centres in band order, so each index matches the balanceDb,
    // widthRatio and differencesDb arrays.
    for (int band = 0; band < ThirdOctaveBands::count; ++band)
        bands.add (ThirdOctaveBands::nominalHz (band));

    auto distances = std::make_unique<juce::DynamicObject>();
    // Each distance is void when its track or the reference has no analysis.
    distances->setProperty ("source", distanceVar (distanceOf (source, reference)));
    distances->setProperty ("result", distanceVar (distanceOf (result, reference)));

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("bandsHz", bands);
    object->setProperty ("source", analysisVar (source));
    object->setProperty ("result", analysisVar (result));
    object->setProperty ("reference", analysisVar (reference));
    object->setProperty ("distancesToReference", juce::var (distances.release()));
    return juce::var (object.release());
}

} // namespace tarnwell

/*
 * Works out gains that bring two or three loudness figures down to the quietest of them, so that
 * source, processed and reference can be compared at equal loudness. The gains from among are zero
 * or negative; linear turns them into factors and describe into a label.
 */
#include "playback/LoudnessMatch.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwell
{

LoudnessMatch LoudnessMatch::between (std::optional<double> sourceLufs, std::optional<double> processedLufs)
{
    return among (sourceLufs, processedLufs, std::nullopt);
}

LoudnessMatch LoudnessMatch::among (std::optional<double> sourceLufs, std::optional<double> processedLufs,
                                    std::optional<double> referenceLufs)
{
    const auto measured = [] (const std::optional<double>& lufs)
    { return lufs.has_value() && std::isfinite (*lufs); };

    const std::array figures{sourceLufs, processedLufs, referenceLufs};
    std::optional<double> quietest;
    int count = 0;
    for (const auto& lufs : figures)
        if (measured (lufs))
        {
            ++count;
            quietest = std::min (quietest.value_or (*lufs), *lufs);
        }

    LoudnessMatch match;
    // With fewer than two finite figures there is nothing to match, so the match is returned
    // default-constructed.
    if (count < 2)
        return match;

    // For example, source -14 and processed -10 LUFS make -14 the quietest, so source gets 0 dB
    // and processed -4 dB; an unmeasured figure gets 0.
    const auto gainOf = [&] (const std::optional<double>& lufs)
    { return measured (lufs) ? -std::abs (*lufs - *quietest) : 0.0; };
    match.sourceDb = gainOf (sourceLufs);
    match.processedDb = gainOf (processedLufs);
    match.referenceDb = gainOf (referenceLufs);
    return match;
}

LoudnessMatch::Lowered LoudnessMatch::getLowered() const
{
    if (sourceDb == processedDb)
        return Lowered::none;
    return sourceDb < processedDb ? Lowered::source : Lowered::processed;
}

double LoudnessMatch::getGainDb() const
{
    // The lower gain minus the higher, so the result is zero or negative.
    return std::min (sourceDb, processedDb) - std::max (sourceDb, processedDb);
}

float LoudnessMatch::linear (double db)
{
    // Gains of zero or more give unity, so linear never amplifies.
    return db < 0.0 ? (float) std::pow (10.0, db / 20.0) : 1.0f;
}

juce::String LoudnessMatch::describe() const
{
    juce::StringArray lowered;
    for (const auto& [name, db] :
         {std::pair{"A ", sourceDb}, std::pair{"B ", processedDb}, std::pair{"R ", referenceDb}})
        if (db < 0.0)
            lowered.add (name + juce::String (db, 1) + " dB");
    return lowered.joinIntoString (" ");
}

} // namespace tarnwell

/*
 * Works out which parts of a master's recipe the options and save screens can show. takeoverOf
 * starts from the current output settings and copies in every recipe setting the screens can show.
 * Each part it leaves out is added to notTaken as a phrase. message then builds the question text
 * from the recipe and those phrases.
 */
#include "scenes/RecipeOffer.h"

#include "common/OutputFileTypes.h"
#include "scenes/OutputSettingsPanel.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

namespace
{
    bool panelOffersCeiling (const std::optional<double>& ceiling)
    {
        const auto& choices = OutputSettingsPanel::ceilingChoices;
        // No ceiling matches the OFF button; any other value must equal one of the panel's
        // ceilings exactly, so -0.25 is not offered.
        return !ceiling.has_value() || std::find (choices.begin(), choices.end(), *ceiling) != choices.end();
    }

    /** The row offers the named targets and custom ones in whole LUFS. */
    bool panelOffersTarget (const LoudnessTarget& target)
    {
        if (target.getKind() != LoudnessTarget::Kind::custom)
            return true;
        // A custom target is offered only if it is whole: -15.0 is rebuilt equal, -15.4 rounds to
        // -15 and differs, and an empty optional is refused.
        const auto whole = LoudnessTarget::custom (std::round (target.getLufs()));
        return whole.has_value() && *whole == target;
    }

    juce::String targetText (const LoudnessTarget& target)
    {
        const auto lufs = juce::String (target.getLufs(), 2) + " LUFS";
        // When custom at the same LUFS rebuilds the target it is named a loudness target,
        // otherwise an album track's target; two decimals are shown.
        return LoudnessTarget::custom (target.getLufs()) == target ? "the loudness target of " + lufs
                                                                   : "the album track's target of " + lufs;
    }
} // namespace

RecipeOffer::Takeover RecipeOffer::takeoverOf (const Recipe& recipe, const OutputSettings& current)
{
    const auto& wanted = recipe.output;
    Takeover takeover;
    takeover.positions = recipe.positions;
    takeover.output = current;
    // Dither and rate are always taken; the ceiling and target only when the panel offers them.
    takeover.output.dither = wanted.dither;
    takeover.output.outputRate = wanted.outputRate;

    if (panelOffersCeiling (wanted.ceilingDbtp))
        takeover.output.ceilingDbtp = wanted.ceilingDbtp;
    else
        takeover.notTaken.add ("the ceiling of " + juce::String (*wanted.ceilingDbtp, 2) + " dBTP");

    if (panelOffersTarget (wanted.target))
        takeover.output.target = wanted.target;
    else
        takeover.notTaken.add (targetText (wanted.target));

    // A bit depth that OutputFileTypes says FLAC does not support is named as the float file.
    if (!OutputFileTypes::supports (AudioFileFormat::flac, wanted.bitsPerSample))
        takeover.notTaken.add ("the 32-bit float file (the save screen writes 16 or 24 bits)");

    // A selection is never applied, only named, with its bounds to three decimals.
    if (recipe.selection.has_value())
        takeover.notTaken.add ("the selection from " + juce::String (recipe.selection->start, 3) + " to " +
                               juce::String (recipe.selection->end, 3) + " of the track");
    return takeover;
}

juce::String RecipeOffer::message (const Recipe& recipe, const Takeover& takeover)
{
    auto text = "This file is a Tarnwell master of \"" + recipe.source.fileName +
                "\".\n\nTake over its settings? The knobs, the options' ceiling, loudness and dither, and "
                "the save screen's rate are set as they made it.";
    // The format sentence is left out for 32-bit recipes.
    if (recipe.output.bitsPerSample != 32)
        text << " It was saved as " << OutputFileTypes::labelOf (recipe.output.format) << " "
             << recipe.output.bitsPerSample << "bit.";
    if (!takeover.notTaken.isEmpty())
        text << "\n\nNot taken: " << takeover.notTaken.joinIntoString ("; ") << ".";
    return text;
}

} // namespace tarnwell

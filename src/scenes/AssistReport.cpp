/*
 * Builds the post-assist message from the figures the comparison shows. It holds at most two
 * sentences, joined by line feeds: one when the ceiling cut exceeds the assistant's allowed cut,
 * and one when the master's ratio lies more than the tolerance below the reference's.
 */
#include "scenes/AssistReport.h"

namespace tarnwell
{

namespace
{
    juce::String dB (double value)
    {
        return juce::String (value, 1) + " dB";
    }

    std::optional<double> ratioOf (const std::optional<TrackAnalysis>& analysis)
    {
        return analysis.has_value() ? analysis->plrDb() : std::nullopt;
    }
} // namespace

juce::String AssistReport::missed (const AssistOutcome& outcome, const TonalComparison& shown)
{
    juce::StringArray sentences;
    const auto target = juce::String (outcome.target.getLufs(), 1) + " LUFS";
    const auto cut = shown.ceilingCutDb.value_or (0.0);
    const bool ceilingCutsDeep = cut > MasteringAssistant::allowedCutDb;
    if (ceilingCutsDeep)
        sentences.add ("The ceiling cuts up to " + dB (cut) + " to reach " + target +
                       ": the chain cannot get there more gently.");

    const auto master = ratioOf (shown.result);
    const auto reference = ratioOf (shown.reference);
    const auto mix = ratioOf (shown.source);
    // For example, a master at 7.2 dB against a reference at 8.0 dB is 0.8 below, past the 0.5
    // tolerance, so a sentence follows; at 7.6 dB nothing is said. The mix is blamed when it too
    // lies that far below.
    if (master.has_value() && reference.has_value() && *master < *reference - ratioToleranceDb)
    {
        auto sentence = "The master's peak-to-loudness ratio is " + dB (*master) +
                        ", below the reference's " + dB (*reference) + ": ";
        if (mix.has_value() && *mix < *reference - ratioToleranceDb)
            sentence << "the mix's own is " << dB (*mix)
                     << ", and mastering cannot give it the room it lacks.";
        else if (ceilingCutsDeep)
            sentence << "the ceiling cuts into its peaks on the way to " << target << ".";
        else
            sentence << "the compression that brings it to " << target << " takes that room.";
        sentences.add (sentence);
    }
    return sentences.joinIntoString ("\n");
}

} // namespace tarnwell

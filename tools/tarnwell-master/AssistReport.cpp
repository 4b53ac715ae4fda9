/*
 * Turns what assist chose for one input into text: a line of --set arguments, a table for people
 * and a JSON object. Positions are printed with nine significant digits so that reading the text
 * back gives the same float. toVar reads that same text back into a double, so the JSON number and
 * the --set text agree.
 */
#include "AssistReport.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarnwell
{

juce::String AssistReport::positionText (float position)
{
    char text[32];
    // Nine significant digits are enough for any float to read back as the same float. For
    // example, 0.1f prints as 0.100000001, while a shorter %g would give 0.1.
    std::snprintf (text, sizeof (text), "%.9g", (double) position);
    return text;
}

juce::String AssistReport::setArguments() const
{
    juce::StringArray arguments;
    // Each position gives one "--set key=value", and the pieces are joined with single spaces.
    // With no positions the result is an empty string.
    for (const auto& position : positions)
        arguments.add ("--set " + position.key + "=" + positionText (position.value));
    return arguments.joinIntoString (" ");
}

juce::String AssistReport::toTable() const
{
    // The labels are padded to this width so that the values of every row start in the same
    // column.
    constexpr int labelWidth = 21;
    juce::String table;
    table << juce::String ("Assisted positions").paddedRight (' ', labelWidth) << setArguments() << "\n";
    table << juce::String ("Assist aimed at").paddedRight (' ', labelWidth) << juce::String (targetLufs, 1)
          << " LUFS; predicted ceiling cut " << juce::String (predictedCutDb, 1) << " dB, PLR "
          << juce::String (predictedPlrDb, 1) << " dB (" << chainTrials << " trials of the chain)\n";
    for (const auto& miss : missed)
        table << juce::String ("Assist missed").paddedRight (' ', labelWidth) << miss << "\n";
    return table;
}

juce::var AssistReport::toVar() const
{
    auto chosenPositions = std::make_unique<juce::DynamicObject>();
    for (const auto& position : positions)
    {
        // The number the 9-digit text stands for, so that JSON and --set read the same.
        const auto text = positionText (position.value).toStdString();
        double value = 0.0;
        // from_chars ignores the locale, like the --set reader. For example, 0.1f gives the text
        // 0.100000001 and the double 0.100000001, not the float's exact 0.1000000014901….
        std::from_chars (text.data(), text.data() + text.size(), value);
        chosenPositions->setProperty (position.key, value);
    }

    juce::Array<juce::var> misses;
    for (const auto& miss : missed)
        misses.add (miss);

    // Rounds to hundredths, so -14.237 becomes -14.24. NaN or infinity becomes a void var, which
    // is written as null, because JSON has no such numbers.
    const auto number = [] (double value)
    { return std::isfinite (value) ? juce::var (std::round (value * 100.0) / 100.0) : juce::var(); };

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("positions", juce::var (chosenPositions.release()));
    object->setProperty ("setArguments", setArguments());
    object->setProperty ("targetLufs", number (targetLufs));
    object->setProperty ("predictedCeilingCutDb", number (predictedCutDb));
    object->setProperty ("predictedPlrDb", number (predictedPlrDb));
    object->setProperty ("missed", misses);
    object->setProperty ("chainTrials", chainTrials);
    return juce::var (object.release());
}

} // namespace tarnwell

/*
 * Formats rates and value lists for encoder refusals, and checks that an export target can be
 * written.
 */
#include "audiofiles/EncoderWording.h"

namespace tarnwell
{

juce::String EncoderWording::kilohertz (int rate)
{
    // Trimming zeros and then the point turns 44100 into "44.100" and then "44.1", and 48000 into
    // "48.000", "48." and then "48"; the point stops the zero trim from reaching the whole part.
    return juce::String ((double) rate / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") +
           " kHz";
}

juce::String EncoderWording::hertz (double rate)
{
    return juce::String (rate, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " Hz";
}

juce::String EncoderWording::listed (const juce::Array<int>& values,
                                     const std::function<juce::String (int)>& name)
{
    juce::StringArray texts;
    for (const auto value : values)
        texts.add (name (value));
    // No values give an empty string and one value gives its name alone; two give "a and b".
    if (texts.size() < 2)
        return texts.joinIntoString ({});
    const auto last = texts[texts.size() - 1];
    texts.remove (texts.size() - 1);
    return texts.joinIntoString (", ") + " and " + last;
}

juce::Result EncoderWording::checkTarget (const juce::File& target)
{
    if (target.isDirectory())
        return juce::Result::fail (target.getFullPathName() + " is a folder.");
    if (!target.getParentDirectory().isDirectory())
        return juce::Result::fail ("The folder " + target.getParentDirectory().getFullPathName() +
                                   " does not exist.");
    return juce::Result::ok();
}

} // namespace tarnwell

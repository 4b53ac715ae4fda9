#include "CommandLineOptions.h"

#include "common/OutputFileTypes.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tarnwell
{

namespace
{
    /** A plain decimal number, read the same way whatever the locale; nothing else
        may follow it. */
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto digits = text.toStdString();
        double value = 0.0;
        const auto* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars (digits.data(), end, value);
        if (digits.empty() || error != std::errc() || stop != end || !std::isfinite (value))
            return std::nullopt;
        return value;
    }

    /** A control position or a fraction of the track: a number from 0 to 1. */
    std::optional<double> parsePosition (const juce::String& text)
    {
        const auto value = parseNumber (text);
        if (!value.has_value() || *value < 0.0 || *value > 1.0)
            return std::nullopt;
        return value;
    }

    juce::String notAPosition (const juce::String& option, const juce::String& text)
    {
        return option + ": \"" + text + "\" is not a number from 0 to 1";
    }

    juce::String listOfKeys()
    {
        juce::StringArray keys;
        for (const auto* key : parameterKeys)
            keys.add (key);
        return keys.joinIntoString (", ");
    }

    bool takesValue (const juce::String& option)
    {
        return option == "--preset" || option == "--set" || option == "--selection" || option == "--format" ||
               option == "--bits" || option == "--ceiling" || option == "--target" || option == "--dither" ||
               option == "--rate";
    }
} // namespace

juce::Result CommandLineOptions::parse (const juce::StringArray& arguments)
{
    const std::pair<const char*, bool CommandLineOptions::*> flags[] = {
        {"--report", &CommandLineOptions::report},
        {"--json", &CommandLineOptions::json},
        {"--quiet", &CommandLineOptions::quiet},
        {"--verbose", &CommandLineOptions::verbose},
        {"--list-presets", &CommandLineOptions::listPresets},
    };

    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (optionsEnded || !argument.startsWithChar ('-') || argument == "-")
        {
            if (const auto result = takePositional (argument); result.failed())
                return result;
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        if (argument == "--help" || argument == "-h")
        {
            help = true;
            return juce::Result::ok();
        }

        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        const bool hasInlineValue = argument.containsChar ('=');

        if (const auto* flag = std::find_if (std::begin (flags), std::end (flags),
                                             [&] (const auto& f) { return name == f.first; });
            flag != std::end (flags))
        {
            if (hasInlineValue)
                return juce::Result::fail (name + " takes no value");
            this->*(flag->second) = true;
            continue;
        }

        if (!takesValue (name))
            return juce::Result::fail ("unknown option " + name + " (see --help)");

        juce::String value;
        if (hasInlineValue)
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return juce::Result::fail (name + " needs a value (see --help)");

        if (const auto result = takeOption (name, value); result.failed())
            return result;
    }

    return checkComplete();
}

juce::Result CommandLineOptions::takeOption (const juce::String& name, const juce::String& value)
{

    if (name == "--preset")
    {
        presetName = value;
        return juce::Result::ok();
    }
    if (name == "--set")
        return takeSetting (value);
    if (name == "--selection")
        return takeSelection (value);
    if (name == "--format")
        return takeFormat (value);
    if (name == "--ceiling")
        return takeCeiling (value);
    if (name == "--target")
        return takeTarget (value);
    if (name == "--dither")
        return takeDither (value);
    if (name == "--rate")
        return takeRate (value);
    return takeBits (value);
}

juce::Result CommandLineOptions::takeSetting (const juce::String& assignment)
{
    if (!assignment.containsChar ('='))
        return juce::Result::fail ("--set needs KEY=VALUE, not \"" + assignment + "\"");

    const auto key = assignment.upToFirstOccurrenceOf ("=", false, false);
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);

    const auto found = std::find_if (parameterKeys.begin(), parameterKeys.end(),
                                     [&] (const char* k) { return key == juce::String (k); });
    if (found == parameterKeys.end())
        return juce::Result::fail ("unknown key \"" + key + "\"; the keys are " + listOfKeys());

    const auto position = parsePosition (text);
    if (!position.has_value())
        return juce::Result::fail (notAPosition ("--set " + key, text));

    settings.emplace_back ((ParameterIndex) std::distance (parameterKeys.begin(), found), (float) *position);
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeSelection (const juce::String& range)
{
    if (!range.containsChar (':'))
        return juce::Result::fail ("--selection needs START:END, not \"" + range + "\"");

    const auto startText = range.upToFirstOccurrenceOf (":", false, false);
    const auto endText = range.fromFirstOccurrenceOf (":", false, false);
    const auto start = parsePosition (startText);
    const auto end = parsePosition (endText);

    if (!start.has_value())
        return juce::Result::fail (notAPosition ("--selection start", startText));
    if (!end.has_value())
        return juce::Result::fail (notAPosition ("--selection end", endText));
    if (*start > *end)
        return juce::Result::fail ("--selection: the start " + startText + " lies after the end " + endText);

    selectionOnly = true;
    selectionStart = *start;
    selectionEnd = *end;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeFormat (const juce::String& name)
{
    requestedFormat = OutputFileTypes::fromName (name);
    if (!requestedFormat.has_value())
        return juce::Result::fail ("--format is wav, aiff or flac, not \"" + name + "\"");
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeCeiling (const juce::String& ceiling)
{
    if (ceiling == "off")
    {
        output.ceilingDbtp.reset();
        return juce::Result::ok();
    }
    const auto value = parseNumber (ceiling);
    if (!value.has_value() || !OutputSettings::isValidCeiling (*value))
        return juce::Result::fail ("--ceiling is a level in dBTP from -3.0 to 0.0, or off, not \"" + ceiling +
                                   "\"");
    output.ceilingDbtp = *value;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeTarget (const juce::String& target)
{
    const std::pair<const char*, LoudnessTarget> named[] = {
        {"off", LoudnessTarget::off()},
        {"streaming", LoudnessTarget::streaming()},
        {"apple", LoudnessTarget::apple()},
        {"broadcast", LoudnessTarget::broadcast()},
    };
    for (const auto& [name, value] : named)
    {
        if (target == name)
        {
            output.target = value;
            return juce::Result::ok();
        }
    }

    const auto lufs = parseNumber (target);
    const auto custom = lufs.has_value() ? LoudnessTarget::custom (*lufs) : std::nullopt;
    if (!custom.has_value())
        return juce::Result::fail ("--target is streaming, apple, broadcast, off or a loudness in LUFS from "
                                   "-30 to -5, not \"" +
                                   target + "\"");
    output.target = *custom;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeDither (const juce::String& dither)
{
    if (dither == "auto")
        output.dither = DitherMode::automatic;
    else if (dither == "on")
        output.dither = DitherMode::on;
    else if (dither == "off")
        output.dither = DitherMode::off;
    else
        return juce::Result::fail ("--dither is auto, on or off, not \"" + dither + "\"");
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeRate (const juce::String& rate)
{
    const auto value = parseNumber (rate);
    if (!value.has_value() || *value != std::floor (*value) || !OutputSettings::isOutputRate ((int) *value))
        return juce::Result::fail ("--rate is 44100, 48000, 88200 or 96000, not \"" + rate + "\"");
    output.outputRate = (int) *value;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeBits (const juce::String& bits)
{
    if (bits != "16" && bits != "24" && bits != "32")
        return juce::Result::fail ("--bits is 16, 24 or 32, not \"" + bits + "\"");
    output.bitsPerSample = bits.getIntValue();
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takePositional (const juce::String& argument)
{
    if (argument.isEmpty())
        return juce::Result::fail ("an empty file name was given");

    if (inputPath.isEmpty())
        inputPath = argument;
    else if (outputPath.isEmpty())
        outputPath = argument;
    else
        return juce::Result::fail ("unexpected argument \"" + argument +
                                   "\": INPUT and OUTPUT are already given");

    return juce::Result::ok();
}

juce::Result CommandLineOptions::checkComplete()
{
    if (json)
        report = true;

    if (listPresets)
        return juce::Result::ok();

    if (inputPath.isEmpty())
        return juce::Result::fail ("missing INPUT and OUTPUT (see --help)");
    if (outputPath.isEmpty())
        return juce::Result::fail ("missing OUTPUT (see --help)");

    const auto chosen =
        requestedFormat.has_value()
            ? requestedFormat
            : OutputFileTypes::fromExtension (juce::File::createFileWithoutCheckingPath (outputPath));
    if (!chosen.has_value())
        return juce::Result::fail ("cannot tell the output format from \"" + outputPath +
                                   "\": name it .wav, .aif, .aiff or .flac, or give --format wav|aiff|flac");
    output.format = *chosen;

    if (!OutputFileTypes::supports (output.format, output.bitsPerSample))
        return juce::Result::fail (OutputFileTypes::labelOf (output.format) +
                                   " output is 16 or 24 bit; 32-bit float is written as WAV only");
    if (output.bitsPerSample == 32 && output.dither == DitherMode::on)
        return juce::Result::fail ("--dither on needs 16 or 24 bits: 32-bit float is not dithered");

    return juce::Result::ok();
}

juce::String CommandLineOptions::usage()
{
    return "Usage: tarnwell-master INPUT OUTPUT [options]\n"
           "\n"
           "Masters INPUT (a WAV, AIFF, MP3, FLAC or Ogg Vorbis file) through Tarnwell's\n"
           "mastering chain and writes the result to OUTPUT, at the source's length, sample\n"
           "rate and channels.\n"
           "\n"
           "Options:\n"
           "  --preset NAME          start from this preset (default: the first preset)\n"
           "  --set KEY=VALUE        set one control to a position from 0 to 1, after the\n"
           "                         preset; may be repeated. KEY is one of\n"
           "                         " +
           listOfKeys().replace ("compression, ", "compression,\n                         ") +
           "\n"
           "  --selection START:END  process only this range, in fractions of the track\n"
           "                         from 0 to 1; the rest of OUTPUT is silent\n"
           "  --format wav|aiff|flac output format (default: from OUTPUT's extension,\n"
           "                         .wav, .aif, .aiff or .flac)\n"
           "  --bits 16|24|32        bits per sample (default 24); 32 writes 32-bit float\n"
           "                         WAV\n"
           "  --ceiling DBTP|off     true-peak ceiling from -3.0 to 0.0 dBTP (default -1.0);\n"
           "                         off with no target writes the processed samples exactly\n"
           "  --target LUFS|streaming|apple|broadcast|off\n"
           "                         loudness target: streaming -14, apple -16, broadcast\n"
           "                         -23 LUFS, or a value from -30 to -5 (default off)\n"
           "  --dither auto|on|off   TPDF dither of integer samples (default auto: on for\n"
           "                         16 bit, off for 24)\n"
           "  --rate 44100|48000|88200|96000\n"
           "                         output sample rate (default: the source's)\n"
           "  --report               print loudness (LUFS), loudness range (LU), sample and\n"
           "                         true peak of source and result, the ceiling, the target\n"
           "                         and the gain reduction, and the processing time\n"
           "  --json                 print that report as JSON\n"
           "  --quiet                no progress bar\n"
           "  --verbose              print the diagnostic lines on standard error\n"
           "  --list-presets         print the names of the presets and exit\n"
           "  --version              print the version number and exit\n"
           "  --help                 print this help and exit\n"
           "\n"
           "Presets are read from Orlent/Tarnwell/presets.xml below ~/.config, as the\n"
           "application reads them. OUTPUT is replaced only by a complete file.\n"
           "\n"
           "Exit status: 0 on success, 1 when the input cannot be read, processed or\n"
           "written, 2 when the arguments are wrong.\n";
}

} // namespace tarnwell

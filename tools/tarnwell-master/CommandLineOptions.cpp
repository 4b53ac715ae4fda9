/*
 * Reads the command line in two stages. First CLI11 sorts the arguments into raw strings
 * (RawArguments); then take* methods read each value into the fields, and check* methods test how
 * the options combine. parse runs them in this order: CLI11, the unknown extras, takeAll,
 * checkRebuild, checkComplete. Later checks rely on fields the takers set, such as bitsGiven,
 * requestedMp3 and mp3. Every refusal is one juce::Result message in the program's words. usage
 * builds its help from the same format and key lists that parsing accepts.
 */
#include "CommandLineOptions.h"

#include "audiofiles/LameMp3Writer.h"
#include "common/OutputFileTypes.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <thread>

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
        // from_chars skips no whitespace and accepts no leading '+'. Under any locale it reads
        // "0.5" and refuses "0,5".
        const auto [stop, error] = std::from_chars (digits.data(), end, value);
        // Refuses empty text and text with anything after the number ("0.5x" stops before the x).
        // It also refuses "inf" and "nan", which from_chars reads but isfinite rejects.
        if (digits.empty() || error != std::errc() || stop != end || !std::isfinite (value))
            return std::nullopt;
        return value;
    }

    /** A control position or a fraction of the track: a number from 0 to 1. */
    std::optional<double> parsePosition (const juce::String& text)
    {
        const auto value = parseNumber (text);
        // Both ends are included: "0" and "1" are taken, and "1.0001" is refused.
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

    /** "a, b, c or d". */
    juce::String listedWithOr (const juce::StringArray& items)
    {
        // With zero items this gives "" and with one item it gives that item. For {"a", "b", "c"}
        // it gives "a, b or c".
        if (items.size() < 2)
            return items.joinIntoString ("");
        return items.joinIntoString (", ", 0, items.size() - 1) + " or " + items[items.size() - 1];
    }

    // MP3 is not one of OutputFileTypes, so its name and extension are added by hand to every list
    // built below.
    const juce::String mp3Name ("mp3");
    const juce::String mp3Extension (".mp3");

    juce::StringArray formatNames()
    {
        juce::StringArray names;
        for (const auto format : OutputFileTypes::all())
            names.add (OutputFileTypes::nameOf (format));
        names.add (mp3Name);
        return names;
    }

    juce::StringArray outputExtensions()
    {
        auto extensions = OutputFileTypes::allExtensions();
        extensions.add (mp3Extension);
        return extensions;
    }

    /** The constant bitrates --bitrate takes: MP3's from 128 kbit/s up, at any rate. */
    juce::Array<int> mp3Bitrates()
    {
        juce::Array<int> kbps;
        // Joins the bitrates held at 24 kHz and at 48 kHz, keeping only those between
        // lowestMp3Kbps and highestMp3Kbps. addIfNotAlreadyThere keeps each bitrate once, and the
        // result is sorted ascending. A bitrate held at only one of the two rates is still
        // accepted here.
        for (const int rate : {24000, 48000})
            for (const int bitrate : LameMp3Writer::bitratesAt (rate))
                if (bitrate >= CommandLineOptions::lowestMp3Kbps &&
                    bitrate <= CommandLineOptions::highestMp3Kbps)
                    kbps.addIfNotAlreadyThere (bitrate);
        kbps.sort();
        return kbps;
    }

    /** A whole number, read as parseNumber reads it. */
    std::optional<int> parseWholeNumber (const juce::String& text)
    {
        const auto value = parseNumber (text);
        // Refuses fractions and anything beyond a million either way, so the cast to int cannot
        // overflow. "320" gives 320; "320.5" and "2e9" are refused.
        if (!value.has_value() || *value != std::floor (*value) || std::abs (*value) > 1.0e6)
            return std::nullopt;
        return (int) *value;
    }

    /** CLI11's complaints about the shape of the arguments, in the program's words. */
    juce::String describe (const CLI::ParseError& error)
    {
        const juce::String what (error.what());
        // Only two shapes of ArgumentMismatch are reworded: a flag given a value, and an option
        // missing its value. Every other error keeps CLI11's own text.
        if (dynamic_cast<const CLI::ArgumentMismatch*> (&error) != nullptr)
        {
            if (what.contains ("flag override"))
                return "--" + what.upToFirstOccurrenceOf (" ", false, false) + " takes no value";
            if (what.startsWith ("-") && what.contains ("missing"))
                return what.upToFirstOccurrenceOf (":", false, false) + " needs a value (see --help)";
        }
        return what;
    }
} // namespace

/** The arguments as CLI11 sorted them, before their values are read. */
struct CommandLineOptions::RawArguments
{
    // Each optional holds the last value given (TakeLast) and stays empty when the option is
    // absent.
    std::optional<std::string> preset, selection, format, bits, ceiling, target, dither, rate,
        outputDirectory, jobs, recipe, addPreset, reference, bitrate, vbr;
    std::vector<std::string> settings;
    std::vector<std::string> positionals;
};

// hardware_concurrency may return 0 when the count is unknown; max turns that into one job.
int CommandLineOptions::defaultJobs()
{
    return std::max (1, (int) std::thread::hardware_concurrency());
}

juce::Result CommandLineOptions::parse (const juce::StringArray& arguments)
{
    CLI::App app ("tarnwell-master");
    app.set_help_flag ("--help,-h");
    // Unknown options are collected and named below, in the program's words.
    app.allow_extras();
    // As with most tools, a value given twice counts the last time.
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);

    RawArguments raw;
    // Pairs each option name with the field it fills, so that one loop registers them all.
    const std::pair<const char*, std::optional<std::string>*> valued[] = {
        {"--preset", &raw.preset},
        {"--selection", &raw.selection},
        {"--format", &raw.format},
        {"--bits", &raw.bits},
        {"--ceiling", &raw.ceiling},
        {"--target", &raw.target},
        {"--dither", &raw.dither},
        {"--rate", &raw.rate},
        {"--output-dir", &raw.outputDirectory},
        {"--jobs", &raw.jobs},
        {"--recipe", &raw.recipe},
        {"--add-preset", &raw.addPreset},
        {"--reference", &raw.reference},
        {"--bitrate", &raw.bitrate},
        {"--vbr", &raw.vbr},
    };
    for (const auto& [name, value] : valued)
        app.add_option (name, *value);
    // --set overrides the TakeLast default and keeps every occurrence. allow_extra_args (false)
    // makes each --set take exactly one word, leaving the following words for INPUT.
    app.add_option ("--set", raw.settings)
        ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args (false);

    const std::pair<const char*, bool*> flags[] = {
        {"--report", &report},   {"--json", &json},
        {"--quiet", &quiet},     {"--verbose", &verbose},
        {"--album", &album},     {"--list-presets", &listPresets},
        {"--rebuild", &rebuild}, {"--ignore-source-hash", &ignoreSourceHash},
        {"--assist", &assist},
    };
    for (const auto& [name, flag] : flags)
        app.add_flag (name, *flag)->disable_flag_override();

    // All bare words are collected here, in order; takePositional decides later which is INPUT,
    // OUTPUT or MASTER.
    app.add_option ("INPUT", raw.positionals);

    // CLI11 expects the program name first, as in argv. texts is complete before argv is filled,
    // so no reallocation can invalidate the c_str pointers.
    std::vector<std::string> texts{"tarnwell-master"};
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    std::vector<const char*> argv;
    for (const auto& text : texts)
        argv.push_back (text.c_str());

    try
    {
        app.parse ((int) argv.size(), argv.data());
    }
    catch (const CLI::CallForHelp&)
    {
        // --help ends parsing as a success with help set; no value is read and no combination is
        // checked.
        help = true;
        return juce::Result::ok();
    }
    catch (const CLI::ParseError& error)
    {
        return juce::Result::fail (describe (error));
    }

    // A lone "--" is ignored. Any other extra is an unknown option, named without its "=value", so
    // "--foo=3" is reported as --foo.
    for (const auto& extra : app.remaining())
        if (extra != "--")
            return juce::Result::fail ("unknown option " +
                                       juce::String (extra).upToFirstOccurrenceOf ("=", false, false) +
                                       " (see --help)");

    // The takers run first because checkRebuild and checkComplete read the fields they fill. The
    // first failure is returned, so one message is printed.
    if (const auto result = takeAll (raw); result.failed())
        return result;
    if (const auto result = checkRebuild (raw); result.failed())
        return result;
    return checkComplete();
}

juce::Result CommandLineOptions::checkRebuild (const RawArguments& raw)
{
    // --ignore-source-hash has meaning only for a rebuild, so on its own it is refused.
    if (ignoreSourceHash && !rebuild)
        return juce::Result::fail ("--ignore-source-hash goes with --rebuild MASTER SOURCE OUTPUT");
    if (!rebuild)
        return juce::Result::ok();

    // Every option that would change the master is listed here. If several are given with
    // --rebuild, the first in this order is the one named.
    const std::pair<const char*, bool> settingsGiven[] = {
        {"--preset", raw.preset.has_value()},
        {"--set", !raw.settings.empty()},
        {"--selection", raw.selection.has_value()},
        {"--format", raw.format.has_value()},
        {"--bits", raw.bits.has_value()},
        {"--ceiling", raw.ceiling.has_value()},
        {"--target", raw.target.has_value()},
        {"--dither", raw.dither.has_value()},
        {"--rate", raw.rate.has_value()},
        {"--album", album},
        {"--output-dir", raw.outputDirectory.has_value()},
        {"--recipe", raw.recipe.has_value()},
        {"--reference", raw.reference.has_value()},
        {"--assist", assist},
        {"--bitrate", raw.bitrate.has_value()},
        {"--vbr", raw.vbr.has_value()},
    };
    for (const auto& [name, given] : settingsGiven)
        if (given)
            return juce::Result::fail (juce::String ("--rebuild takes every setting from MASTER's recipe; ") +
                                       name + " cannot be given with it");
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeAll (const RawArguments& raw)
{
    // CLI11 hands over the bytes as given; they are read as UTF-8.
    const auto text = [] (const std::string& utf8) { return juce::String::fromUTF8 (utf8.c_str()); };

    if (raw.preset.has_value())
        presetName = text (*raw.preset);

    // The --set values are taken in command-line order, and the first bad one stops the run.
    for (const auto& setting : raw.settings)
        if (const auto result = takeSetting (text (setting)); result.failed())
            return result;

    using Taker = juce::Result (CommandLineOptions::*) (const juce::String&);
    // Member-function pointers let one loop run every taker whose option was given. The first
    // refusal is returned.
    const std::pair<const std::optional<std::string>*, Taker> takers[] = {
        {&raw.selection, &CommandLineOptions::takeSelection},
        {&raw.format, &CommandLineOptions::takeFormat},
        {&raw.bits, &CommandLineOptions::takeBits},
        {&raw.ceiling, &CommandLineOptions::takeCeiling},
        {&raw.target, &CommandLineOptions::takeTarget},
        {&raw.dither, &CommandLineOptions::takeDither},
        {&raw.rate, &CommandLineOptions::takeRate},
        {&raw.jobs, &CommandLineOptions::takeJobs},
        {&raw.bitrate, &CommandLineOptions::takeBitrate},
        {&raw.vbr, &CommandLineOptions::takeVbr},
    };
    for (const auto& [value, taker] : takers)
        if (value->has_value())
            if (const auto result = (this->*taker) (text (**value)); result.failed())
                return result;

    // These are recorded because output.bitsPerSample and output.dither hold defaults that cannot
    // tell a given value from an untouched one; checkMp3 refuses both for MP3.
    bitsGiven = raw.bits.has_value();
    ditherGiven = raw.dither.has_value();

    if (raw.recipe.has_value())
        recipePath = text (*raw.recipe);
    if (raw.addPreset.has_value())
        addPresetName = text (*raw.addPreset);
    if (raw.reference.has_value())
    {
        // "--reference=" gives an empty string, which is refused here instead of being taken as a
        // path.
        if (raw.reference->empty())
            return juce::Result::fail ("--reference needs a file (see --help)");
        referencePath = text (*raw.reference);
    }

    if (raw.outputDirectory.has_value())
    {
        if (raw.outputDirectory->empty())
            return juce::Result::fail ("--output-dir needs a folder (see --help)");
        outputDirectory = text (*raw.outputDirectory);
    }

    // Positionals are taken last, after every option, because takePositional reads rebuild and
    // mastersASet().
    for (const auto& positional : raw.positionals)
        if (const auto result = takePositional (text (positional)); result.failed())
            return result;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeSetting (const juce::String& assignment)
{
    // Splits at the first '=': "lowGain=0.5" gives the key lowGain and the text 0.5. "a=b=c" gives
    // the text "b=c", which no number reads.
    if (!assignment.containsChar ('='))
        return juce::Result::fail ("--set needs KEY=VALUE, not \"" + assignment + "\"");

    const auto key = assignment.upToFirstOccurrenceOf ("=", false, false);
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);

    // Keys match exactly, with case: "LowGain" does not match lowGain.
    const auto found = std::find_if (parameterKeys.begin(), parameterKeys.end(),
                                     [&] (const char* k) { return key == juce::String (k); });
    if (found == parameterKeys.end())
        return juce::Result::fail ("unknown key \"" + key + "\"; the keys are " + listOfKeys());

    const auto position = parsePosition (text);
    if (!position.has_value())
        return juce::Result::fail (notAPosition ("--set " + key, text));

    // The key's place in parameterKeys becomes its ParameterIndex. A key given twice is stored
    // twice, in order.
    settings.emplace_back ((ParameterIndex) std::distance (parameterKeys.begin(), found), (float) *position);
    return juce::Result::ok();
}

bool CommandLineOptions::isSetByHand (ParameterIndex knob) const
{
    // True when any --set named this knob, whatever its value.
    return std::any_of (settings.begin(), settings.end(),
                        [knob] (const auto& setting) { return setting.first == knob; });
}

juce::Result CommandLineOptions::takeSelection (const juce::String& range)
{
    // Splits at the first colon: "0.25:0.75" gives 0.25 and 0.75. A second colon makes the end
    // unreadable, so it is refused.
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
    // Only a start after the end is refused; "0.5:0.5" is taken.
    if (*start > *end)
        return juce::Result::fail ("--selection: the start " + startText + " lies after the end " + endText);

    selectionOnly = true;
    selectionStart = *start;
    selectionEnd = *end;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeFormat (const juce::String& name)
{
    // Both fields are set, so a later --format replaces an earlier one completely. "MP3" in any
    // case counts as MP3, which OutputFileTypes::fromName is not asked to know.
    requestedMp3 = name.equalsIgnoreCase (mp3Name);
    requestedFormat = OutputFileTypes::fromName (name);
    if (!requestedFormat.has_value() && !requestedMp3)
        return juce::Result::fail ("--format is " + listedWithOr (formatNames()) + ", not \"" + name + "\"");
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeCeiling (const juce::String& ceiling)
{
    // Only the exact lowercase "off" removes the ceiling; any other text must be a level.
    if (ceiling == "off")
    {
        output.ceilingDbtp.reset();
        return juce::Result::ok();
    }
    const auto value = parseNumber (ceiling);
    // isValidCeiling decides the range; the message states it as -3.0 to 0.0 dBTP.
    if (!value.has_value() || !OutputSettings::isValidCeiling (*value))
        return juce::Result::fail ("--ceiling is a level in dBTP from -3.0 to 0.0, or off, not \"" + ceiling +
                                   "\"");
    output.ceilingDbtp = *value;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeTarget (const juce::String& target)
{
    // Names are tried before numbers. A number that LoudnessTarget::custom refuses gives an empty
    // optional and falls to the same message as text that is no number.
    if (const auto named = LoudnessTarget::named (target))
    {
        output.target = *named;
        return juce::Result::ok();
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
    // Must be whole before the cast: "44100" and "44100.0" are taken, "44100.5" is refused. The
    // rate must also be one isOutputRate accepts.
    if (!value.has_value() || *value != std::floor (*value) || !OutputSettings::isOutputRate ((int) *value))
        return juce::Result::fail ("--rate is 44100, 48000, 88200 or 96000, not \"" + rate + "\"");
    output.outputRate = (int) *value;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeBits (const juce::String& bits)
{
    // Compared as text, so "24.0" and " 24" are refused, unlike --rate.
    if (bits != "16" && bits != "24" && bits != "32")
        return juce::Result::fail ("--bits is 16, 24 or 32, not \"" + bits + "\"");
    output.bitsPerSample = bits.getIntValue();
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeJobs (const juce::String& text)
{
    const auto value = parseNumber (text);
    // Compared as a double before the cast, so a huge value is refused rather than overflowing the
    // int.
    if (!value.has_value() || *value != std::floor (*value) || *value < 1.0 || *value > maximumJobs)
        return juce::Result::fail ("--jobs is a number of threads from 1 to " + juce::String (maximumJobs) +
                                   ", not \"" + text + "\"");
    jobs = (int) *value;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeBitrate (const juce::String& text)
{
    const auto kbps = parseWholeNumber (text);
    // The held bitrates are built on each call and listed in the message when the value is not
    // among them.
    const auto held = mp3Bitrates();
    if (!kbps.has_value() || !held.contains (*kbps))
    {
        juce::StringArray listed;
        for (const int bitrate : held)
            listed.add (juce::String (bitrate));
        return juce::Result::fail ("--bitrate is an MP3 bitrate in kbit/s, " + listedWithOr (listed) +
                                   " (144 only at 24 kHz and below), not \"" + text + "\"");
    }
    bitrate = *kbps;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takeVbr (const juce::String& text)
{
    const auto quality = parseWholeNumber (text);
    // The best quality is the smallest number, so highestVbrQuality is the lower bound and
    // lowestVbrQuality the upper one.
    if (!quality.has_value() || *quality < Mp3Encoding::highestVbrQuality ||
        *quality > Mp3Encoding::lowestVbrQuality)
        return juce::Result::fail ("--vbr is an MP3 quality from 0 (the highest) to 4, not \"" + text + "\"");
    vbrQuality = *quality;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::takePositional (const juce::String& argument)
{
    if (argument.isEmpty())
        return juce::Result::fail ("an empty file name was given");

    // With --rebuild the words fill MASTER, then SOURCE, then OUTPUT. For a set, every word is an
    // INPUT. Otherwise the first word is INPUT, the second OUTPUT and a third is refused. For
    // example, "a.wav b.flac" gives INPUT a.wav and OUTPUT b.flac.
    if (rebuild && rebuildMasterPath.isEmpty())
        rebuildMasterPath = argument;
    else if (mastersASet() || inputPaths.isEmpty())
        inputPaths.add (argument);
    else if (outputPath.isEmpty())
        outputPath = argument;
    else
        return juce::Result::fail (
            "unexpected argument \"" + argument +
            "\": INPUT and OUTPUT are already given (several INPUTs need --output-dir)");

    return juce::Result::ok();
}

juce::Result CommandLineOptions::checkComplete()
{
    // --json implies --report, so JSON is printed wherever the report would be.
    if (json)
        report = true;

    // Listing the presets skips every other check, so any other arguments given with it are not
    // validated.
    if (listPresets)
        return juce::Result::ok();
    if (recipePath.has_value() || addPresetName.has_value())
        return checkRecipe();
    // OUTPUT is filled only after SOURCE, so this also catches a missing SOURCE: "--rebuild m.wav
    // s.wav" has no OUTPUT and is refused.
    if (rebuild && (rebuildMasterPath.isEmpty() || outputPath.isEmpty()))
        return juce::Result::fail ("--rebuild needs MASTER SOURCE OUTPUT (see --help)");
    // The recipe decides the rest.
    if (rebuild)
        return juce::Result::ok();

    // The mode check runs before checkFormat because checkOneFile sets output.format, whose label
    // checkFormat uses in its messages.
    if (const auto result = mastersASet() ? checkSet() : checkOneFile(); result.failed())
        return result;
    if (const auto result = checkFormat(); result.failed())
        return result;

    // mp3 has a value only after checkMp3 succeeded, so the bit-depth test applies to WAV, AIFF
    // and FLAC alone. For example, FLAC with --bits 32 is refused.
    if (!mp3.has_value() && !OutputFileTypes::supports (output.format, output.bitsPerSample))
        return juce::Result::fail (OutputFileTypes::labelOf (output.format) +
                                   " output is 16 or 24 bit; 32-bit float is written as WAV only");
    // Only an explicit "--dither on" is refused with 32 bits; "auto" is left for the writer to
    // settle.
    if (output.bitsPerSample == 32 && output.dither == DitherMode::on)
        return juce::Result::fail ("--dither on needs 16 or 24 bits: 32-bit float is not dithered");
    if (album && output.target.isOff())
        return juce::Result::fail ("--album needs --target: the album as a whole is brought to it");
    if (assist && album)
        return juce::Result::fail ("--assist does not work with --album yet: assist each file on its own");
    if (assist && !referencePath.has_value() && output.target.isOff())
        return juce::Result::fail ("--assist without --reference needs --target: the loudness it aims at");

    return juce::Result::ok();
}

juce::Result CommandLineOptions::checkOneFile()
{
    if (inputPaths.isEmpty())
        return juce::Result::fail ("missing INPUT and OUTPUT (see --help)");
    if (outputPath.isEmpty())
        return juce::Result::fail ("missing OUTPUT (see --help)");
    if (album)
        return juce::Result::fail ("--album masters several files: give --output-dir DIR and the INPUTs");

    // The path is used only for its extension; nothing is read from the disk.
    const auto file = juce::File::createFileWithoutCheckingPath (outputPath);
    // A given --format wins; without one, a ".mp3" name chooses MP3.
    if (!requestedFormat.has_value() && !requestedMp3)
        requestedMp3 = file.hasFileExtension (mp3Extension);
    // The format comes from --format if given, otherwise from OUTPUT's extension.
    const auto chosen = requestedFormat.has_value() ? requestedFormat : OutputFileTypes::fromExtension (file);
    if (!chosen.has_value() && !requestedMp3)
        return juce::Result::fail ("cannot tell the output format from \"" + outputPath + "\": name it " +
                                   listedWithOr (outputExtensions()) + ", or give --format " +
                                   formatNames().joinIntoString ("|"));
    // For MP3, output.format keeps its earlier value, because MP3 is carried by requestedMp3 and
    // mp3 instead.
    if (chosen.has_value())
        output.format = *chosen;
    return juce::Result::ok();
}

juce::Result CommandLineOptions::checkFormat()
{
    // For MP3 output the MP3 checks run; for any other format, the MP3-only options are refused.
    if (requestedMp3)
        return checkMp3();

    const auto label = OutputFileTypes::labelOf (output.format);
    if (bitrate.has_value())
        return juce::Result::fail ("--bitrate is for MP3 output; " + label + " is not encoded");
    if (vbrQuality.has_value())
        return juce::Result::fail ("--vbr is for MP3 output; " + label + " is not encoded");
    return juce::Result::ok();
}

juce::Result CommandLineOptions::checkMp3()
{
    if (bitsGiven)
        return juce::Result::fail ("--bits is for WAV, AIFF and FLAC: MP3 is encoded from float samples");
    if (ditherGiven)
        return juce::Result::fail ("--dither is for WAV, AIFF and FLAC: MP3 is encoded from float samples, "
                                   "never dithered");
    // A constant bitrate and a variable quality exclude each other; giving both is refused.
    if (bitrate.has_value() && vbrQuality.has_value())
        return juce::Result::fail ("--bitrate and --vbr: give one, a constant bitrate or a variable one");
    // Only rates LameMp3Writer can hold are accepted; without --rate this check is skipped.
    if (output.outputRate.has_value() && !LameMp3Writer::sampleRates().contains (*output.outputRate))
        return juce::Result::fail ("MP3 cannot hold --rate " + juce::String (*output.outputRate) +
                                   "; give 44100 or 48000, or no --rate (a source above 48 kHz is made "
                                   "at 48000)");
    if (album)
        return juce::Result::fail ("--album does not make MP3 masters yet: write WAV, AIFF or FLAC, or "
                                   "master the files without --album");

    // A variable quality wins when given. Otherwise the encoding is a constant bitrate, defaulting
    // to highestMp3Kbps.
    mp3 = vbrQuality.has_value() ? Mp3Encoding::variable (*vbrQuality)
                                 : Mp3Encoding::constant (bitrate.value_or (highestMp3Kbps));
    return juce::Result::ok();
}

juce::Result CommandLineOptions::checkRecipe()
{
    // --add-preset on its own is refused; it needs --recipe.
    if (!recipePath.has_value())
        return juce::Result::fail ("--add-preset NAME goes with --recipe FILE");
    if (recipePath->isEmpty())
        return juce::Result::fail ("--recipe needs a file");
    // The recipe path reads one file and masters nothing, so any INPUT, set or rebuild is refused.
    if (!inputPaths.isEmpty() || mastersASet() || rebuild)
        return juce::Result::fail (
            "--recipe FILE reads one file and masters nothing: give no INPUT or OUTPUT");
    return juce::Result::ok();
}

juce::Result CommandLineOptions::checkSet()
{
    if (inputPaths.isEmpty())
        return juce::Result::fail ("missing INPUT (see --help)");

    // A set without --format is written as WAV. For MP3, output.format is left untouched.
    if (!requestedMp3)
        output.format = requestedFormat.value_or (AudioFileFormat::wav);
    return juce::Result::ok();
}

juce::String CommandLineOptions::usage()
{
    // The help lists the same names and extensions that parsing accepts, including MP3.
    const auto formats = formatNames().joinIntoString ("|");
    const auto extensions = listedWithOr (outputExtensions());

    juce::StringArray extensionsByFormat;
    for (const auto format : OutputFileTypes::all())
        extensionsByFormat.add (OutputFileTypes::extensionOf (format));
    extensionsByFormat.add (mp3Extension);

    // The replace breaks the key list after "compression, " and indents the rest. If that text is
    // absent, the list stays on one line.
    return "Usage: tarnwell-master INPUT OUTPUT [options]\n"
           "  or:  tarnwell-master [options] --output-dir DIR INPUT...\n"
           "  or:  tarnwell-master --recipe FILE [--json | --add-preset NAME]\n"
           "  or:  tarnwell-master --rebuild MASTER SOURCE OUTPUT [--ignore-source-hash]\n"
           "\n"
           "Masters INPUT (a WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file) through\n"
           "Tarnwell's mastering chain and writes the result to OUTPUT, at the source's length,\n"
           "sample rate and channels (an MP3 of a source above 48 kHz at 48 kHz). With\n"
           "--output-dir, masters every INPUT with the same settings into DIR as NAME.master" +
           extensionsByFormat.joinIntoString ("|") +
           ".\n"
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
           "  --format " +
           formats +
           "\n"
           "                         output format (default: from OUTPUT's extension,\n"
           "                         " +
           extensions +
           ";\n"
           "                         wav with --output-dir)\n"
           "  --bits 16|24|32        bits per sample (default 24); 32 writes 32-bit float\n"
           "                         WAV. Not for MP3\n"
           "  --bitrate KBPS         MP3's constant bitrate in kbit/s: 128, 160, 192, 224,\n"
           "                         256 or 320 (default 320); 128 to 160 at 24 kHz and\n"
           "                         below\n"
           "  --vbr V                MP3 at a variable bitrate instead, of quality 0 (the\n"
           "                         highest) to 4\n"
           "  --ceiling DBTP|off     true-peak ceiling from -3.0 to 0.0 dBTP (default -1.0);\n"
           "                         off with no target writes the processed samples\n"
           "                         exactly. An MP3 master holds it as decoded: encoded\n"
           "                         again, up to 3 times, each time from a lower ceiling\n"
           "  --target LUFS|streaming|apple|broadcast|off\n"
           "                         loudness target: streaming -14, apple -16, broadcast\n"
           "                         -23 LUFS, or a value from -30 to -5 (default off)\n"
           "  --dither auto|on|off   TPDF dither of integer samples (default auto: on for\n"
           "                         16 bit, off for 24)\n"
           "  --rate 44100|48000|88200|96000\n"
           "                         output sample rate (default: the source's; for MP3\n"
           "                         44100 or 48000, and 48000 from a source above 48 kHz)\n"
           "  --reference FILE       a released song to compare with: --report adds the\n"
           "                         tonal balance in third-octave bands, loudness, peak-\n"
           "                         to-loudness ratio and stereo width of source, result\n"
           "                         and FILE, and the tonal distances; FILE is never\n"
           "                         processed or written\n"
           "  --assist               choose lowCut, lowGain, bodyGain, clarity, brightness,\n"
           "                         loudness and compression for each INPUT: the tone\n"
           "                         nearest FILE's (neutral without --reference), and the\n"
           "                         gentlest dynamics that reach the target (--target, or\n"
           "                         FILE's loudness) with the ceiling cutting at most\n"
           "                         1 dB; prints the positions as --set keys. A knob given\n"
           "                         with --set keeps its position. Not with --album\n"
           "  --output-dir DIR       master every INPUT into DIR, created if missing; the\n"
           "                         run is refused before any work when two INPUTs would\n"
           "                         write the same name or a master would replace an INPUT\n"
           "  --jobs N               threads to use (default: one per core); each file\n"
           "                         keeps two busy, so N / 2 files are mastered at once,\n"
           "                         and --jobs 1 masters one file on one thread\n"
           "  --album                with --target: measure the INPUTs as one programme and\n"
           "                         bring the album to the target, each track keeping its\n"
           "                         mix's loudness relative to the others. Not for MP3 yet\n"
           "  --report               print loudness (LUFS), loudness range (LU), sample and\n"
           "                         true peak of source and result, the ceiling, the target\n"
           "                         and the gain reduction, and the processing time; for\n"
           "                         MP3 the decoded file's true peak and loudness, the\n"
           "                         headroom the encoding took and the rounds encoded\n"
           "  --json                 print that report as JSON\n"
           "  --quiet                no progress display\n"
           "  --verbose              print the diagnostic lines on standard error (with\n"
           "                         --output-dir, each after its file's name)\n"
           "  --list-presets         print the names of the presets and exit\n"
           "  --recipe FILE          print the recipe a master carries: what made it, from\n"
           "                         which source (as JSON with --json)\n"
           "  --add-preset NAME      with --recipe: add the recipe's positions to the\n"
           "                         presets as NAME, a name not yet taken\n"
           "  --rebuild              master SOURCE into OUTPUT with MASTER's recipe, which\n"
           "                         OUTPUT carries too: the same bytes as MASTER from the\n"
           "                         same samples and software. SOURCE of other samples is\n"
           "                         refused unless --ignore-source-hash is given\n"
           "  --version              print the version number and exit\n"
           "  --help                 print this help and exit\n"
           "\n"
           "Presets are read from Orlent/Tarnwell/presets.xml below ~/.config, as the\n"
           "application reads them. OUTPUT is replaced only by a complete file.\n"
           "\n"
           "Exit status: 0 on success, 1 when an input cannot be read, processed or\n"
           "written, 2 when the arguments are wrong.\n";
}

} // namespace tarnwell

/*
 * Reads the recipe embedded in the file given with --recipe and either prints it or saves its
 * positions as a new preset. run resolves the path and reads the recipe. It gives a separate
 * message for an MP3 file and for any other file without a recipe. Then --add-preset goes to
 * addPreset, --json prints RecipeText's JSON, and otherwise sheet formats the recipe for reading.
 * Numbers in the sheet go through exact, so the printed figures read back as the stored values.
 */
#include "RecipeCommand.h"

#include "CommandLinePaths.h"
#include "ExitStatus.h"
#include "audiofiles/EmbeddedRecipe.h"
#include "audiofiles/RecipeText.h"
#include "common/OutputFileTypes.h"

#include <array>
#include <charconv>
#include <iostream>

namespace tarnwell
{

namespace
{
    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    /** The fewest digits that give the value back, as the recipe holds it. */
    template <typename Number>
    juce::String exact (Number value)
    {
        std::array<char, 32> digits{};
        // std::to_chars with no format or precision writes the shortest text that reads back to
        // the same value, so 0.1 prints as "0.1"; 32 characters hold any such double or integer.
        const auto written = std::to_chars (digits.data(), digits.data() + digits.size(), value);
        // written.ptr marks the end of the digits, so the length is passed and no terminating null
        // is needed.
        return juce::String (digits.data(), (size_t) (written.ptr - digits.data()));
    }

    juce::String targetLine (const LoudnessTarget& target)
    {
        // An off target has no figures to print, so it is handled before them.
        if (target.isOff())
            return "off";
        const auto figures =
            exact (target.getLufs()) + " LUFS within " + exact (target.getToleranceLu()) + " LU";
        switch (target.getKind())
        {
            case LoudnessTarget::Kind::custom:
                // A custom target is told apart by comparing it with a fresh custom target at the
                // same LUFS: an equal one is labelled custom, and any difference, such as another
                // tolerance, is labelled an album track's share.
                return (LoudnessTarget::custom (target.getLufs()) == target ? "custom, "
                                                                            : "an album track's share, ") +
                       figures;
            default:
                return target.describe() + ", " + figures;
        }
    }

    int fail (ExitStatus status, const juce::String& message)
    {
        std::cerr << "tarnwell-master: " << message << std::endl;
        return status;
    }
} // namespace

RecipeCommand::RecipeCommand (const CommandLineOptions& opts, PresetLibrary& library)
    : options (opts)
    , presets (library)
{
}

int RecipeCommand::run()
{
    const auto& argument = *options.recipePath;
    juce::File file;
    std::optional<Recipe> recipe;
    if (const auto resolved = CommandLinePaths::resolve (argument, file); resolved.failed())
        return fail (failure, quoted (argument) + " cannot be read: " + resolved.getErrorMessage());
    if (const auto read = EmbeddedRecipe::read (file, recipe); read.failed())
        return fail (failure, quoted (argument) + ": " + read.getErrorMessage());
    // The MP3 case is tested only after a successful read that found no recipe, and gets its own
    // message.
    if (!recipe.has_value() && file.hasFileExtension (".mp3"))
        return fail (failure, quoted (argument) + " carries no recipe: MP3 files, Tarnwell's MP3 masters "
                                                  "included, carry none yet");
    if (!recipe.has_value())
        return fail (failure, quoted (argument) +
                                  " carries no recipe: it was not written by Tarnwell, or by a "
                                  "version before recipes");

    if (options.addPresetName.has_value())
        return addPreset (*recipe);

    // The JSON text gets a newline appended; the sheet already ends with one.
    std::cout << (options.json ? RecipeText::write (*recipe) + "\n" : sheet (*recipe));
    std::cout.flush();
    return success;
}

int RecipeCommand::addPreset (const Recipe& recipe)
{
    const auto& name = *options.addPresetName;
    // An empty name is refused as a usage error before the library is searched.
    if (name.isEmpty())
        return fail (usageError, "--add-preset needs a name");
    // Names are compared exactly, so a name differing only in case counts as new.
    for (int i = 0; i < presets.size(); ++i)
        if (presets.get (i)->name == name)
            return fail (usageError,
                         "a preset named " + quoted (name) + " exists already; choose another name");

    auto preset = std::make_unique<Preset>();
    preset->name = name;
    // The preset is stamped with the current build's version and takes the recipe's positions; the
    // whole library is then saved.
    preset->version = Preset::buildVersion;
    preset->values = recipe.positions;
    presets.add (std::move (preset));
    if (const auto saved = presets.save(); saved.failed())
        return fail (failure, "cannot add preset " + quoted (name) + ": " + saved.getErrorMessage());
    std::cout << "Added preset " << quoted (name) << " to " << presets.presetsFilePath << std::endl;
    return success;
}

juce::String RecipeCommand::sheet (const Recipe& recipe)
{
    const auto& source = recipe.source;
    const auto& software = recipe.software;
    const auto& output = recipe.output;
    // Indexed by the dither setting cast to int, so this order must follow the order of that
    // enum's values.
    const char* ditherNames[] = {"auto", "on", "off"};

    juce::String text;
    text << "Tarnwell master of " << quoted (source.fileName) << "\n"
         << "  source     " << source.channels << " channels, " << exact (source.sampleRate) << " Hz, "
         << source.length << " samples\n"
         << "  sha256     " << source.sha256 << "\n"
         << "  made by    Tarnwell " << software.tarnwell << ", libsoxr " << software.libsoxr
         << ", libebur128 " << software.libebur128 << ", libmpg123 " << software.libmpg123 << ", libFLAC "
         << software.libflac << "\n"
         << "  preset     " << (recipe.presetName.isEmpty() ? "(none)" : quoted (recipe.presetName)) << "\n";
    // Each position is labelled by the parameter key at the same index, padded to 16 columns so
    // the values line up.
    for (size_t i = 0; i < recipe.positions.size(); ++i)
        text << "  " << juce::String (parameterKeys[i]).paddedRight (' ', 16) << exact (recipe.positions[i])
             << "\n";
    text << "  selection  "
         << (recipe.selection.has_value()
                 ? exact (recipe.selection->start) + " to " + exact (recipe.selection->end) + " of the track"
                 : juce::String ("the whole track"))
         << "\n"
         << "  ceiling    "
         << (output.ceilingDbtp.has_value() ? exact (*output.ceilingDbtp) + " dBTP" : juce::String ("off"))
         << "\n"
         << "  target     " << targetLine (output.target) << "\n"
         << "  dither     " << ditherNames[(int) output.dither] << "\n"
         << "  rate       "
         << (output.outputRate.has_value() ? juce::String (*output.outputRate) + " Hz"
                                           : juce::String ("the source's"))
         << "\n"
         << "  file       " << OutputFileTypes::labelOf (output.format) << ", "
         << (output.bitsPerSample == 32 ? juce::String ("32-bit float")
                                        : juce::String (output.bitsPerSample) + " bit")
         << "\n";
    return text;
}

} // namespace tarnwell

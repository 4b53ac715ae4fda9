/*
 * Checks a --rebuild request and turns the recipe embedded in MASTER into the options of a
 * one-file run. prepare refuses with a usage-error or failure status in four cases: OUTPUT names
 * MASTER or SOURCE, MASTER cannot be read, MASTER carries no recipe, or OUTPUT's extension does
 * not name the recipe's format. Otherwise it copies the recipe's selection and output settings
 * into job and the recipe itself into rebuild. job starts as a copy of the command-line options,
 * so anything not overwritten here is kept from them.
 */
#include "RebuildMaster.h"

#include "CommandLinePaths.h"
#include "ExitStatus.h"
#include "audiofiles/EmbeddedRecipe.h"
#include "common/OutputFileTypes.h"

#include <iostream>

namespace tarnwell
{

namespace
{
    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    // Prints one line on standard error, prefixed with the program name, and returns the status so
    // the caller can return it as the exit code.
    int refuse (ExitStatus status, const juce::String& message)
    {
        std::cerr << "tarnwell-master: " << message << std::endl;
        return status;
    }
} // namespace

RebuildMaster::RebuildMaster (const CommandLineOptions& opts)
    : options (opts)
    , job (opts)
{
}

std::optional<int> RebuildMaster::prepare()
{
    const auto& masterArgument = options.rebuildMasterPath;
    // SOURCE is taken to be the first input path.
    const auto& sourceArgument = options.inputPaths[0];
    const auto& outputArgument = options.outputPath;

    // The same-file test runs on the arguments before anything is read, against both MASTER and
    // SOURCE.
    for (const auto& [argument, role] :
         {std::pair (masterArgument, "MASTER"), std::pair (sourceArgument, "SOURCE")})
        if (CommandLinePaths::nameSameFile (argument, outputArgument))
            return refuse (usageError, "OUTPUT " + quoted (outputArgument) + " is the same file as " + role +
                                           " " + quoted (argument) + "; it is never replaced");

    juce::File masterFile;
    std::optional<Recipe> recipe;
    if (const auto resolved = CommandLinePaths::resolve (masterArgument, masterFile); resolved.failed())
        return refuse (failure, "MASTER " + quoted (masterArgument) +
                                    " cannot be read: " + resolved.getErrorMessage());
    // A read that succeeds may still leave recipe empty, which is checked next.
    if (const auto read = EmbeddedRecipe::read (masterFile, recipe); read.failed())
        return refuse (failure, "MASTER " + quoted (masterArgument) + ": " + read.getErrorMessage());
    if (!recipe.has_value())
        return refuse (failure,
                       "MASTER " + quoted (masterArgument) + " carries no recipe to rebuild it from");

    const auto format = recipe->output.format;
    // The output need not exist yet; only its extension is looked at.
    const auto named =
        OutputFileTypes::fromExtension (juce::File::createFileWithoutCheckingPath (outputArgument));
    if (!named.has_value())
        return refuse (usageError, "cannot tell the output format from " + quoted (outputArgument) +
                                       ": the recipe writes " + OutputFileTypes::labelOf (format) +
                                       ": name it " + OutputFileTypes::extensionOf (format));
    if (*named != format)
        return refuse (usageError, "OUTPUT " + quoted (outputArgument) + " names a " +
                                       OutputFileTypes::labelOf (*named) + " file, but the recipe writes " +
                                       OutputFileTypes::labelOf (format) + ": name it " +
                                       OutputFileTypes::extensionOf (format));

    // Differing software versions only produce a warning; the rebuild still goes ahead.
    if (const auto differences = recipe->software.differencesFrom (SoftwareVersions::current());
        !differences.isEmpty())
        std::cerr << "tarnwell-master: warning: MASTER was made with other software ("
                  << differences.joinIntoString ("; ") << "); the rebuild's bytes may differ from it"
                  << std::endl;

    job.selectionOnly = recipe->selection.has_value();
    // Without a selection, the default RecipeSelection's start and end are stored, and
    // selectionOnly is false.
    job.selectionStart = recipe->selection.value_or (RecipeSelection()).start;
    job.selectionEnd = recipe->selection.value_or (RecipeSelection()).end;
    job.output = recipe->output;
    rebuild.recipe = *recipe;
    rebuild.ignoreSourceHash = options.ignoreSourceHash;
    // An empty result tells the caller the rebuild may go ahead with jobOptions() and plan().
    return std::nullopt;
}

} // namespace tarnwell

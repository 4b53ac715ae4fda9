// tarnwell-master's recall: --recipe prints what a master carries, --rebuild
// makes it again from its source bit for bit, --add-preset keeps its positions.

#include "audiofiles/AudioFileExport.h"
#include "audiofiles/EmbeddedRecipe.h"
#include "audiofiles/RecipeText.h"
#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "presets/PresetLibrary.h"
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/OutputTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    // Result of one run. exitStatus stays -1 only when the shell cannot be started; both streams
    // are read from files after the run.
    struct ToolRun
    {
        int exitStatus = -1;
        juce::String out;
        juce::String err;
    };

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        // On a missing file the block stays empty.
        file.loadFileAsData (bytes);
        return bytes;
    }

    std::optional<Recipe> recipeOf (const juce::File& file)
    {
        std::optional<Recipe> recipe;
        // EXPECT rather than ASSERT, so a read error is recorded and the test goes on. An empty
        // optional with an OK result means the file carries no recipe.
        EXPECT_TRUE (EmbeddedRecipe::read (file, recipe).wasOk()) << file.getFullPathName();
        return recipe;
    }
} // namespace

class TarnwellMasterRecall : public ::testing::Test
{
protected:
    static constexpr double rate = 44100.0;

    test::TemporaryFolder home;
    test::TemporaryFolder work;

    // Every test starts from the same mix.wav in work. Other sources are made with the same call,
    // changing only its last argument or the rate the file is written at.
    void SetUp() override
    {
        test::writeAudioFile (mix(), test::makeTestSignal (2, 44100, rate, 0.9f, 7), rate);
    }

    juce::File mix() const { return work.file ("mix.wav"); }

    /** Runs the program with HOME in the test's folder; its standard output and
        error go to files read back after it ends. */
    ToolRun run (const juce::StringArray& arguments)
    {
        // Both streams go to fixed files in work, so each run overwrites the previous run's text.
        const auto out = work.file ("stdout.txt");
        const auto err = work.file ("stderr.txt");
        // Inside the sh script, $0 is the home folder, set as HOME, and "$@" is the program path
        // followed by the arguments. The output file paths are quoted into the script text itself.
        juce::StringArray shell{"sh", "-c",
                                "HOME=\"$0\" \"$@\" >\"" + out.getFullPathName() + "\" 2>\"" +
                                    err.getFullPathName() + "\"",
                                home.get().getFullPathName(), TARNWELL_MASTER_PATH};
        shell.addArray (arguments);
        juce::ChildProcess process;
        ToolRun result;
        // No pipes are requested (flags 0), since the output is read back from the files.
        if (!process.start (shell, 0))
            return result;
        // Waits with no time limit.
        process.waitForProcessToFinish (-1);
        result.exitStatus = (int) process.getExitCode();
        result.out = out.loadFileAsString();
        result.err = err.loadFileAsString();
        return result;
    }

    /** Masters input into name with options; the file, or a failure. */
    juce::File master (const juce::File& input, const juce::String& name,
                       const juce::StringArray& options = {})
    {
        // A failed run is recorded but the path is still returned, so later byte comparisons fail
        // as well.
        const auto output = work.file (name);
        juce::StringArray arguments{input.getFullPathName(), output.getFullPathName(), "--quiet"};
        arguments.addArray (options);
        const auto result = run (arguments);
        EXPECT_EQ (result.exitStatus, 0) << result.err;
        return output;
    }

    ToolRun rebuild (const juce::File& masterFile, const juce::File& source, const juce::File& output,
                     const juce::StringArray& options = {})
    {
        // The argument order is MASTER, SOURCE, OUTPUT.
        juce::StringArray arguments{"--rebuild", masterFile.getFullPathName(), source.getFullPathName(),
                                    output.getFullPathName(), "--quiet"};
        arguments.addArray (options);
        return run (arguments);
    }

    juce::String secondPreset()
    {
        const auto listed = run ({"--list-presets"});
        // Takes line index 1 of the --list-presets output, ignoring any trailing newline.
        return juce::StringArray::fromLines (listed.out.trimEnd())[1];
    }
};

TEST_F (TarnwellMasterRecall, RebuildsMastersOfEverySettingBitForBit)
{
    struct Case
    {
        const char* name;
        const char* fileName;
        juce::StringArray options;
    };
    // secondPreset() runs the program while the array is being built, before any case runs.
    const Case cases[] = {
        {"defaults", "defaults.wav", {}},
        {"a preset", "preset.wav", {"--preset", secondPreset()}},
        {"off-centre knobs",
         "knobs.wav",
         {"--set", "lowCut=0.3", "--set", "loudness=0.83", "--set", "quality=0.1", "--set",
          "loudnessRelease=0.77"}},
        {"a selection", "selection.wav", {"--selection", "0.2:0.7"}},
        {"a custom target", "custom.wav", {"--target", "-12"}},
        {"a broadcast target", "broadcast.wav", {"--target", "broadcast", "--ceiling", "-2.5"}},
        {"16 bit with dither", "dither.wav", {"--bits", "16", "--dither", "on"}},
        {"another rate", "rate.wav", {"--rate", "48000"}},
        {"FLAC", "master.flac", {"--bits", "16"}},
        {"AIFF", "master.aif", {"--dither", "on"}},
        {"float", "float.wav", {"--bits", "32", "--ceiling", "off"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto original = master (mix(), c.fileName, c.options);
        // The "again-" prefix keeps the extension, so the output container matches the one the
        // recipe writes. A different extension is refused.
        const auto again = work.file (juce::String ("again-") + c.fileName);
        // The rebuild gets only the master and the source; every setting must come from the recipe
        // embedded in the master.
        const auto result = rebuild (original, mix(), again);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        EXPECT_EQ (result.err, "");
        // The whole files must match, embedded recipe included.
        EXPECT_TRUE (bytesOf (again) == bytesOf (original));
    }
}

TEST_F (TarnwellMasterRecall, AnAlbumTrackKeepsItsDerivedTarget)
{
    test::writeAudioFile (work.file ("ballad.wav"), test::makeTestSignal (2, 44100, rate, 0.1f, 9), rate);
    const auto folder = work.file ("album");
    const auto result =
        run ({"--quiet", "--album", "--target", "-14", "--output-dir", folder.getFullPathName(),
              mix().getFullPathName(), work.file ("ballad.wav").getFullPathName()});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto track = folder.getChildFile ("ballad.master.wav");
    const auto recipe = recipeOf (track);
    ASSERT_TRUE (recipe.has_value());
    // An album track's recipe holds its own derived target, within 0.1 LU and not the -14 that was
    // asked for, so the track can be rebuilt alone.
    EXPECT_EQ (recipe->output.target.getToleranceLu(), 0.1);
    EXPECT_NE (recipe->output.target.getLufs(), -14.0);

    const auto again = work.file ("ballad-again.wav");
    // The rebuild is given no --album and no other tracks.
    const auto rebuilt = rebuild (track, work.file ("ballad.wav"), again);
    ASSERT_EQ (rebuilt.exitStatus, 0) << rebuilt.err;
    EXPECT_TRUE (bytesOf (again) == bytesOf (track));
}

TEST_F (TarnwellMasterRecall, ARenamedSourceOfTheSameSamplesRebuildsTheSameBytes)
{
    const auto original = master (mix(), "master.wav", {"--target", "streaming"});

    // Another name, and another container holding the same samples.
    const auto renamed = work.file ("final mix (2).wav");
    ASSERT_TRUE (mix().copyFileTo (renamed));
    const auto asFlac = work.file ("mix.flac");
    // With no ceiling, the FLAC copy holds exactly the decoded samples.
    OutputSettings flac;
    flac.format = AudioFileFormat::flac;
    flac.ceilingDbtp.reset();
    const auto decoded = test::decode (mix(), AudioFileFormat::wav);
    ASSERT_TRUE (decoded.has_value());
    ASSERT_TRUE (AudioFileExport::write (decoded->audio, rate, asFlac, flac).wasOk());

    for (const auto& source : {renamed, asFlac})
    {
        SCOPED_TRACE (source.getFileName());
        const auto again = work.file ("again.wav");
        const auto result = rebuild (original, source, again);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        EXPECT_TRUE (bytesOf (again) == bytesOf (original));
        // A match records the master's original source name, mix.wav, not the name of the file
        // that was passed in.
        EXPECT_EQ (recipeOf (again)->source.fileName, "mix.wav");
    }
}

TEST_F (TarnwellMasterRecall, AChangedSourceIsRefusedUnlessAskedAndThenNamedInTheRecipe)
{
    // A non-default setting makes the later comparison with a fresh master meaningful.
    const auto original = master (mix(), "master.wav", {"--set", "compression=0.9"});
    const auto corrected = work.file ("mix v2.wav");
    test::writeAudioFile (corrected, test::makeTestSignal (2, 44100, rate, 0.9f, 8), rate);
    // The same samples at another rate are another source.
    const auto otherRate = work.file ("mix 48k.wav");
    // The samples are identical to mix.wav, but the file is written at 48000 Hz.
    test::writeAudioFile (otherRate, test::makeTestSignal (2, 44100, rate, 0.9f, 7), 48000.0);

    const auto again = work.file ("again.wav");
    for (const auto& changed : {corrected, otherRate})
    {
        SCOPED_TRACE (changed.getFileName());
        const auto refused = rebuild (original, changed, again);
        // A changed source exits with status 1. The message names the recipe's source and the flag
        // to override it, and OUTPUT is never created.
        EXPECT_EQ (refused.exitStatus, 1);
        EXPECT_TRUE (refused.err.contains ("\"mix.wav\"")) << refused.err;
        EXPECT_TRUE (refused.err.contains ("--ignore-source-hash")) << refused.err;
        EXPECT_FALSE (again.exists());
    }

    // With the flag, stderr names the source that was taken, and the new recipe records that
    // source's name and a different hash.
    const auto taken = rebuild (original, corrected, again, {"--ignore-source-hash"});
    ASSERT_EQ (taken.exitStatus, 0) << taken.err;
    EXPECT_TRUE (taken.err.contains ("mix v2.wav")) << taken.err;
    const auto recipe = recipeOf (again);
    ASSERT_TRUE (recipe.has_value());
    EXPECT_EQ (recipe->source.fileName, "mix v2.wav");
    EXPECT_NE (recipe->source.sha256, recipeOf (original)->source.sha256);

    // The corrected mix with the old settings: what mastering it afresh gives.
    const auto fresh = master (corrected, "fresh.wav", {"--set", "compression=0.9"});
    // Rebuilding from the corrected mix must equal mastering it afresh with the same setting,
    // recipe included.
    EXPECT_TRUE (bytesOf (again) == bytesOf (fresh));
}

TEST_F (TarnwellMasterRecall, OtherSoftwareVersionsWarnAndNameWhatDiffers)
{
    const auto original = master (mix(), "master.wav");
    const auto decoded = test::decode (original, AudioFileFormat::wav);
    ASSERT_TRUE (decoded.has_value());
    // These are the versions recorded for this build; each case changes copies of them.
    const auto here = recipeOf (original)->software;

    auto one = here;
    one.libebur128 = "0.0.2";
    auto two = here;
    two.tarnwell = "0.0.1";
    two.libsoxr = "0.0.9";
    struct Case
    {
        const char* name;
        SoftwareVersions versions;
        juce::StringArray named;
    };
    const Case cases[] = {
        {"none", here, {}},
        {"one", one, {"libebur128 0.0.2, here " + here.libebur128}},
        {"two", two, {"Tarnwell 0.0.1, here " + here.tarnwell, "libsoxr 0.0.9, here " + here.libsoxr}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto recipe = *recipeOf (original);
        recipe.software = c.versions;
        const auto doctored = work.file ("old.wav");
        // old.wav holds the original's samples, but its recipe claims other software versions.
        ASSERT_TRUE (AudioFileExport::write (decoded->audio, rate, doctored, recipe).wasOk());

        const auto again = work.file ("again.wav");
        const auto result = rebuild (doctored, mix(), again);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        // A warning appears if and only if at least one version differs, and it names each
        // difference alongside the version here.
        EXPECT_EQ (result.err.contains ("warning"), !c.named.isEmpty()) << result.err;
        for (const auto& difference : c.named)
            EXPECT_TRUE (result.err.contains (difference)) << result.err;
        // In every case the check expects libFLAC never to be named for this WAV master.
        EXPECT_FALSE (result.err.contains ("libFLAC")) << result.err;
        // Made here, with this software, and recorded so.
        EXPECT_TRUE (bytesOf (again) == bytesOf (original));
    }
}

TEST_F (TarnwellMasterRecall, RefusesWhatItCannotRebuild)
{
    const auto original = master (mix(), "master.wav");
    // The master's bytes before any refused rebuild, to prove that none of them touches it.
    const auto before = bytesOf (original);
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int status;
        const char* message;
    };
    const auto m = original.getFullPathName();
    const auto s = mix().getFullPathName();
    // Usage errors exit with status 2. A master without a recipe exits with status 1.
    const Case cases[] = {
        {"OUTPUT is MASTER", {"--rebuild", m, s, m}, 2, "is the same file as MASTER"},
        {"OUTPUT is SOURCE", {"--rebuild", m, s, s}, 2, "is the same file as SOURCE"},
        {"OUTPUT of another container",
         {"--rebuild", m, s, work.file ("x.flac").getFullPathName()},
         2,
         "names a FLAC file, but the recipe writes WAV: name it .wav"},
        {"OUTPUT of a format Tarnwell does not write",
         {"--rebuild", m, s, work.file ("x.mp3").getFullPathName()},
         2,
         "cannot tell the output format from"},
        {"OUTPUT without an extension",
         {"--rebuild", m, s, work.file ("x").getFullPathName()},
         2,
         "the recipe writes WAV: name it .wav"},
        {"a MASTER without a recipe",
         {"--rebuild", s, s, work.file ("x.wav").getFullPathName()},
         1,
         "carries no recipe"},
        {"settings besides the recipe's",
         {"--rebuild", m, s, work.file ("x.wav").getFullPathName(), "--bits", "16"},
         2,
         "--rebuild takes every setting from MASTER's recipe"},
        {"too few files", {"--rebuild", m, s}, 2, "--rebuild needs MASTER SOURCE OUTPUT"},
        {"--ignore-source-hash alone",
         {s, work.file ("x.wav").getFullPathName(), "--ignore-source-hash"},
         2,
         "--ignore-source-hash goes with --rebuild"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitStatus, c.status);
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        // Each refusal is exactly one line.
        EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
    }
    // The master is unchanged, and none of the refused outputs was created.
    EXPECT_TRUE (bytesOf (original) == before);
    EXPECT_FALSE (work.file ("x.wav").exists());
    EXPECT_FALSE (work.file ("x.flac").exists());
    EXPECT_FALSE (work.file ("x.mp3").exists());
    EXPECT_FALSE (work.file ("x").exists());
}

TEST_F (TarnwellMasterRecall, RecipePrintsASheetOrTheJsonItHolds)
{
    // A FLAC master with a selection and a named target, so the sheet has each of these to show.
    const auto original = master (mix(), "master.flac", {"--selection", "0.25:0.5", "--target", "apple"});
    const auto sheet = run ({"--recipe", original.getFullPathName()});
    ASSERT_EQ (sheet.exitStatus, 0) << sheet.err;
    EXPECT_TRUE (sheet.out.startsWith ("Tarnwell master of \"mix.wav\"\n")) << sheet.out;
    EXPECT_TRUE (sheet.out.contains ("0.25 to 0.5 of the track")) << sheet.out;
    EXPECT_TRUE (sheet.out.contains ("apple, -16 LUFS within 0.5 LU")) << sheet.out;
    EXPECT_TRUE (sheet.out.contains ("FLAC, 24 bit")) << sheet.out;

    const auto json = run ({"--recipe", original.getFullPathName(), "--json"});
    ASSERT_EQ (json.exitStatus, 0) << json.err;
    // The JSON form is exactly RecipeText::write of the embedded recipe, plus a newline.
    EXPECT_EQ (json.out, RecipeText::write (*recipeOf (original)) + "\n");
    EXPECT_TRUE (juce::JSON::parse (json.out).isObject());

    const auto none = run ({"--recipe", mix().getFullPathName()});
    // A file with no recipe exits with status 1 and prints nothing on standard output.
    EXPECT_EQ (none.exitStatus, 1);
    EXPECT_TRUE (none.err.contains ("carries no recipe")) << none.err;
    EXPECT_EQ (none.out, "");
}

TEST_F (TarnwellMasterRecall, AddPresetKeepsTheRecipesPositionsUnderANewName)
{
    const auto original = master (mix(), "master.wav", {"--set", "lowGain=0.61", "--set", "clarity=0.24"});
    const auto added = run ({"--recipe", original.getFullPathName(), "--add-preset", "From the single"});
    ASSERT_EQ (added.exitStatus, 0) << added.err;
    // The preset goes into presets.xml in the data folder under HOME/.config.
    const auto presetsFile =
        PresetLibrary::dataFolderFor (home.get().getChildFile (".config")).getChildFile ("presets.xml");
    EXPECT_EQ (added.out, "Added preset \"From the single\" to " + presetsFile.getFullPathName() + "\n");
    EXPECT_EQ (added.err, "");

    const test::DiagnosticCapture quiet;
    PresetLibrary library;
    library.load (home.get().getChildFile (".config"));
    const Preset* preset = nullptr;
    // A linear search by name; if the name appeared twice, the last match would win.
    for (int i = 0; i < library.size(); ++i)
        if (library.get (i)->name == "From the single")
            preset = library.get (i);
    ASSERT_NE (preset, nullptr);
    EXPECT_FALSE (preset->isProtected);
    const auto positions = recipeOf (original)->positions;
    // Each stored value must match the recipe's position for the same parameter key, within 1e-6.
    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_NEAR (preset->values[i], positions[i], 1e-6f) << parameterKeys[i];

    // The preset masters as the recipe did.
    const auto fromPreset = master (mix(), "from-preset.wav", {"--preset", "From the single"});
    // Samples are compared rather than bytes, since the two masters' recipes differ at least in
    // the preset they name.
    EXPECT_TRUE (test::sameBits (test::decode (fromPreset, AudioFileFormat::wav)->audio,
                                 test::decode (original, AudioFileFormat::wav)->audio));

    // The library text is taken before the second add, which must be refused with status 2 and
    // leave the file as it was.
    const auto presetsBefore = library.toFileText();
    const auto twice = run ({"--recipe", original.getFullPathName(), "--add-preset", "From the single"});
    EXPECT_EQ (twice.exitStatus, 2);
    EXPECT_TRUE (twice.err.contains ("exists already")) << twice.err;
    PresetLibrary reread;
    reread.load (home.get().getChildFile (".config"));
    EXPECT_EQ (reread.toFileText(), presetsBefore);
}

// A presets file that cannot be replaced (root ignores a folder's mode, but
// not a file size limit) is an error, and the file stays as it was.
TEST_F (TarnwellMasterRecall, AddPresetThatCannotBeSavedFailsWithTheReason)
{
    const auto original = master (mix(), "master.wav");
    const auto presetsFile =
        PresetLibrary::dataFolderFor (home.get().getChildFile (".config")).getChildFile ("presets.xml");
    const auto before = bytesOf (presetsFile);
    // The file is larger than 1024 bytes, so under a 1024-byte limit it cannot be rewritten at its
    // current size.
    ASSERT_GT (before.getSize(), 1024u);

    ToolRun added;
    {
        // The limit is in force only for the run inside this block.
        const test::FileSizeLimit limit (1024);
        added = run ({"--recipe", original.getFullPathName(), "--add-preset", "Mine"});
    }
    EXPECT_EQ (added.exitStatus, 1);
    // The error names the preset and the presets file, followed by the reason, on a single line.
    EXPECT_TRUE (added.err.startsWith ("tarnwell-master: cannot add preset \"Mine\": cannot write " +
                                       presetsFile.getFullPathName() + ": "))
        << added.err;
    EXPECT_EQ (juce::StringArray::fromLines (added.err.trimEnd()).size(), 1) << added.err;
    EXPECT_EQ (added.out, "");
    EXPECT_TRUE (bytesOf (presetsFile) == before);
}

TEST_F (TarnwellMasterRecall, TheApplicationsSaveCarriesTheToolsRecipeAndRebuilds)
{
    // brightness 0.7, a custom target of -11, and 16 bits, which the application save below
    // reproduces.
    const auto toolMaster =
        master (mix(), "tool.wav", {"--set", "brightness=0.7", "--target", "-11", "--bits", "16"});

    const auto saved = work.file ("saved.wav");
    {
        const test::DiagnosticCapture quiet;
        // The application's stored parameters are saved here and stored back at the end of the
        // block.
        const auto previous = readMasteringParameters();
        PresetLibrary library;
        library.load (home.get().getChildFile (".config"));
        // The positions are the library's first preset's values, clamped to 0..1, with brightness
        // set to 0.7 as in the tool's run.
        auto positions = startupParameterValues;
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = juce::jlimit (0.0f, 1.0f, library.get (0)->values[i]);
        positions[ParameterIndex::brightness] = 0.7f;
        storeMasteringParameters (positions);

        Processor processor;
        processor.loadFile (mix());
        // Naming the same first preset lets the saved recipe equal the tool's.
        processor.setPresetName (library.get (0)->name);
        OutputSettings settings;
        settings.target = *LoudnessTarget::custom (-11.0);
        settings.bitsPerSample = 16;
        processor.setOutputSettings (settings);
        processor.process();
        // startSave returns before the file is written; waitUntilIdle must come before the result
        // is read.
        ASSERT_TRUE (processor.startSave (saved, settings));
        processor.waitUntilIdle();
        EXPECT_TRUE (processor.getLastSaveResult().wasOk())
            << processor.getLastSaveResult().getErrorMessage();
        storeMasteringParameters (previous);
    }

    // The application's save and the tool's master must carry equal recipes and equal bytes.
    EXPECT_TRUE (*recipeOf (saved) == *recipeOf (toolMaster));
    EXPECT_TRUE (bytesOf (saved) == bytesOf (toolMaster));

    const auto again = work.file ("again.wav");
    // The application's save rebuilds bit for bit through the tool.
    const auto result = rebuild (saved, mix(), again);
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_TRUE (bytesOf (again) == bytesOf (saved));
}

} // namespace tarnwell

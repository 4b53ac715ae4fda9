/*
 * Checks what the main scene does when a loaded file carries a recipe: it offers, in an OK/Cancel
 * box titled Tarnwell master, to take the recipe's knob positions and output settings. Each test
 * writes a master with its recipe embedded by AudioFileExport, queues the answers the scripted
 * dialogs give, loads the file, then compares knobs, shared parameters, the options and save
 * screens and the processor. Settings the windows cannot show are named in the offer and left as
 * they were. A master found beside its own mix leads to an offer to open the mix instead.
 */
#include "audiofiles/AudioFileExport.h"
#include "common/OutputFileTypes.h"
#include "scenes/MainSceneFixture.h"

namespace tarnwell::test
{
namespace
{
    constexpr double rate = 44100.0;

    /** A recipe of positions no preset has, and output settings the screens all offer. */
    Recipe recipeOfTheSingle()
    {
        // Positions rise by 0.09 from 0.05, so with ten positions the last is 0.86, all inside 0
        // to 1; the hash is 64 characters, the length of a SHA-256 hex digest.
        Recipe recipe;
        recipe.software = SoftwareVersions::current();
        recipe.presetName = "Some preset";
        for (size_t i = 0; i < recipe.positions.size(); ++i)
            recipe.positions[i] = 0.05f + 0.09f * (float) i;
        recipe.output.ceilingDbtp = -2.0;
        recipe.output.target = LoudnessTarget::streaming();
        recipe.output.dither = DitherMode::off;
        recipe.output.outputRate = 48000;
        recipe.output.format = AudioFileFormat::flac;
        recipe.output.bitsPerSample = 16;
        recipe.source.fileName = "single mix.wav";
        recipe.source.length = 22050;
        recipe.source.sampleRate = rate;
        recipe.source.channels = 2;
        recipe.source.sha256 = juce::String::repeatedString ("ab", 32);
        return recipe;
    }
} // namespace

// The constructor loads the output settings from the fixture's home so the processor starts with
// what the screens show, as at startup.
class MainSceneRecall : public MainSceneFixture
{
protected:
    // As the application starts: the output settings reach the processor.
    MainSceneRecall() { scene.loadOutputSettings (home.get()); }

    juce::File writeMaster (const Recipe& recipe)
    {
        // Named single.master plus the extension of the recipe's format, so a FLAC recipe gives
        // single.master.flac, the name the accept test expects as the loaded source.
        const auto file = home.file ("single.master" + OutputFileTypes::extensionOf (recipe.output.format));
        EXPECT_TRUE (AudioFileExport::write (makeTestSignal (2, 22050, rate), rate, file, recipe).wasOk());
        return file;
    }

    const ScriptedDialogs::Shown* offer() const
    {
        // Returns the first recipe offer shown, or nullptr when none was, which is how a file
        // without a recipe is told apart.
        for (const auto& shown : dialogs.shown)
            if (shown.kind == "okCancel" && shown.title == "Tarnwell master")
                return &shown;
        return nullptr;
    }

    ParameterValues parameters() const { return readMasteringParameters(); }

    OutputSettings shownSettings() { return scene.getOptionsScene().getOutputPanel().getSettings(); }
};

TEST_F (MainSceneRecall, AcceptingTakesTheKnobsAndTheOutputSettingsAndLoadsTheFile)
{
    const auto recipe = recipeOfTheSingle();
    // The queued true answers the offer; loadAndShow then waits for the load to be shown.
    dialogs.okCancelAnswers.push_back (true);
    loadAndShow (writeMaster (recipe));

    const auto* shown = offer();
    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (shown->message.contains ("a Tarnwell master of \"single mix.wav\"")) << shown->message;
    EXPECT_TRUE (shown->message.contains ("FLAC 16bit")) << shown->message;
    EXPECT_FALSE (shown->message.contains ("Not taken")) << shown->message;

    for (int i = 0; i < MainScene::numKnobs; ++i)
        EXPECT_EQ (scene.getKnob (i).getValue(), recipe.positions[(size_t) i]) << parameterKeys[(size_t) i];
    // The mono-bass and release knobs sit on the options scene, yet take the positions stored for
    // lowCutStereo and loudnessRelease.
    EXPECT_EQ (scene.getOptionsScene().getMonoBassKnob().getValue(),
               recipe.positions[ParameterIndex::lowCutStereo]);
    EXPECT_EQ (scene.getOptionsScene().getReleaseKnob().getValue(),
               recipe.positions[ParameterIndex::loudnessRelease]);
    EXPECT_EQ (parameters(), recipe.positions);

    EXPECT_EQ (shownSettings().ceilingDbtp, -2.0);
    EXPECT_TRUE (shownSettings().target == LoudnessTarget::streaming());
    EXPECT_EQ (shownSettings().dither, DitherMode::off);
    // The save screen takes the recipe's 48000 output rate; after a declined offer it holds none,
    // as the next test checks.
    EXPECT_EQ (scene.getSaveScene().getOutputRate(), std::optional<int> (48000));
    EXPECT_TRUE (processor.getOutputSettings().target == LoudnessTarget::streaming());
    EXPECT_EQ (processor.getLoadedSource().fileName, "single.master.flac");
}

TEST_F (MainSceneRecall, DecliningChangesNothing)
{
    const auto before = parameters();
    const auto settingsBefore = shownSettings();
    dialogs.okCancelAnswers.push_back (false);
    loadAndShow (writeMaster (recipeOfTheSingle()));

    ASSERT_NE (offer(), nullptr);
    EXPECT_EQ (parameters(), before);
    for (int i = 0; i < MainScene::numKnobs; ++i)
        EXPECT_EQ (scene.getKnob (i).getValue(), before[(size_t) i]);
    EXPECT_TRUE (shownSettings() == settingsBefore);
    EXPECT_EQ (scene.getSaveScene().getOutputRate(), std::nullopt);
}

TEST_F (MainSceneRecall, NamesWhatTheWindowCannotHoldAndKeepsItsOwn)
{
    auto recipe = recipeOfTheSingle();
    // Each of these four lies beyond what the windows hold, so the offer names it and the window
    // keeps its own value; the knob positions and the dither, which fit, are still taken.
    recipe.output.target = LoudnessTarget::derived (-13.25, 0.1);
    recipe.output.ceilingDbtp = -1.3;
    recipe.output.format = AudioFileFormat::wav;
    recipe.output.bitsPerSample = 32;
    recipe.selection = RecipeSelection{0.25, 0.5};
    const auto settingsBefore = shownSettings();
    dialogs.okCancelAnswers.push_back (true);
    loadAndShow (writeMaster (recipe));

    const auto* shown = offer();
    ASSERT_NE (shown, nullptr);
    for (const auto* part : {"the album track's target of -13.25 LUFS", "the ceiling of -1.30 dBTP",
                             "the 32-bit float file", "the selection from 0.250 to 0.500"})
        EXPECT_TRUE (shown->message.contains (part)) << part << "\n" << shown->message;

    EXPECT_EQ (parameters(), recipe.positions);
    EXPECT_TRUE (shownSettings().target == settingsBefore.target);
    EXPECT_EQ (shownSettings().ceilingDbtp, settingsBefore.ceilingDbtp);
    EXPECT_EQ (shownSettings().dither, DitherMode::off);
    EXPECT_FALSE (scene.isSelectionActive());
}

TEST_F (MainSceneRecall, AcceptingOffersTheMixBesideTheMasterOrSaysTheMasterWouldBeMasteredAgain)
{
    const auto mix = home.file ("single mix.wav");
    const auto otherSamples = makeTestSignal (2, 22050, rate, 0.5f);
    auto recipe = recipeOfTheSingle();
    {
        // Reads the mix through a Processor of its own so the recipe's source is exactly what a
        // load of that file reports, length and hash included; that match is what lets the scene
        // recognise the mix later.
        const DiagnosticCapture quiet;
        writeAudioFile (mix, makeTestSignal (2, 22050, rate), rate);
        Processor reader;
        reader.loadFile (mix);
        recipe.source = reader.getLoadedSource();
    }
    const auto master = writeMaster (recipe);

    struct Case
    {
        const char* what;
        bool mixThere;
        bool sameSamples;
    };
    // The cases rewrite or delete the mix before each drop; only the identical file leads to the
    // mix being opened, while the others leave the master loaded with a box saying PROCESS would
    // master it again.
    for (const auto& c :
         {Case{"the mix itself", true, true}, Case{"another file of its name and length", true, false},
          Case{"nothing of its name", false, false}})
    {
        SCOPED_TRACE (c.what);
        mix.deleteFile();
        if (c.mixThere)
            writeAudioFile (mix, c.sameSamples ? makeTestSignal (2, 22050, rate) : otherSamples, rate);
        dialogs.shown.clear();
        // Two answers: the first takes the recipe, the second, used only when the mix is
        // recognised, opens it.
        dialogs.okCancelAnswers = {true, true};
        scene.filesDropped ({master.getFullPathName()}, 300, 90);
        const auto expectedName = c.sameSamples ? mix.getFileName() : master.getFileName();
        // Waits until the expected file is loaded and its overview is drawn from the processor's
        // current source buffer, so a view left from the previous load cannot pass.
        ASSERT_TRUE (tickUntil (
            [&]
            {
                return !processor.isBusy() && processor.getFileNames().fileName == expectedName &&
                       scene.getSourceView().getOverviewState() == OverviewState::Shown &&
                       scene.getSourceView().getBuffer() == processor.getSourceBuffer();
            }));
        ASSERT_NE (offer(), nullptr);
        EXPECT_EQ (parameters(), recipe.positions);

        const auto& after = dialogs.shown.back();
        if (c.sameSamples)
        {
            EXPECT_EQ (after.kind, "okCancel");
            EXPECT_EQ (after.title, "Open the mix?");
            EXPECT_TRUE (after.message.contains ("\"single mix.wav\"")) << after.message;
            // The loaded source equals the recipe's, so PROCESS now works from the mix rather than
            // from the master.
            EXPECT_EQ (processor.getLoadedSource(), recipe.source) << "the mix is what PROCESS masters now";
        }
        else
        {
            EXPECT_EQ (after.kind, "message");
            EXPECT_EQ (after.title, "This file is a master");
            EXPECT_TRUE (after.message.contains ("PROCESS would master it again")) << after.message;
            EXPECT_EQ (processor.getLoadedSource().fileName, master.getFileName());
        }
    }
}

TEST_F (MainSceneRecall, AFileWithoutARecipeOffersNothing)
{
    loadAndShow (writeSource ("plain.wav"));
    EXPECT_EQ (offer(), nullptr);
}

} // namespace tarnwell::test

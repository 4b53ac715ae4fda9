/*
 * Exercises the reference workflow of the main scene: loading a reference into its slot and
 * clearing it, ASSIST choosing knob positions toward it, the tonal-balance picture, the readouts
 * under the pictures, and loudness matching across A, B and the reference R. Tests load a song
 * through the fixture, queue chooser and dialog answers, press buttons, then tick the scene until
 * the processor and the views agree, since loading, analysis and ASSIST finish later. Two
 * generated signals give a song and a tilted copy of it, so the reference differs in balance while
 * holding the same music. A parameterised suite covers ASSIST failing on a silent mix, before and
 * after a first PROCESS.
 */
#include "assist/MasteringAssistant.h"
#include "engine/ComparisonLoudness.h"
#include "engine/ReferenceSlot.h"
#include "playback/LoudnessMatch.h"
#include "scenes/KnobFeedback.h"
#include "scenes/MainSceneFixture.h"
#include "support/DspTestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    /** A few seconds of a song: a bass line, a chord and noise under a beat. */
    juce::AudioBuffer<float> generatedSong (double seconds, double rate)
    {
        // Length in samples is seconds times rate, truncated: 4 s at 44100 Hz gives 176400. The
        // fixed seed makes the noise, and so the file, the same on every run.
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> song (2, n);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* out = song.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / rate;
                // The beat envelope restarts at 1.0 every 0.5 s and decays toward 0.35 until the
                // next restart.
                const double beat = 0.35 + 0.65 * std::exp (-std::fmod (t, 0.5) * 9.0);
                // The bass steps once a second through 55, 82.5, 110 and 137.5 Hz and repeats
                // every 4 s.
                const double bass =
                    0.45 * std::sin (twoPi * (55.0 + 27.5 * std::floor (std::fmod (t, 4.0))) * t);
                // The second and third notes are phase-shifted by the channel index so the two
                // channels differ.
                const double chord =
                    0.12 * (std::sin (twoPi * 261.63 * t) + std::sin (twoPi * 329.63 * t + ch) +
                            std::sin (twoPi * 392.0 * t + 2.0 * ch));
                out[i] = (float) (beat * (bass + chord + 0.15 * (random.nextDouble() * 2.0 - 1.0)));
            }
        }
        // Scales the whole buffer so its peak is 0.9.
        song.applyGain (0.9f / song.getMagnitude (0, n));
        return song;
    }

    /** The song with more low end and less top, through one-pole filters. */
    juce::AudioBuffer<float> tilted (const juce::AudioBuffer<float>& song, double rate)
    {
        juce::AudioBuffer<float> out (song);
        // Coefficient of a one-pole low-pass at hz, exp(-2π·hz/rate); at 44100 Hz the 150 Hz pole
        // is about 0.979.
        const auto pole = [rate] (double hz) { return std::exp (-twoPi * hz / rate); };
        const double lowPole = pole (150.0);
        const double highPole = pole (5000.0);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            double low = 0.0;
            double belowHigh = 0.0;
            auto* data = out.getWritePointer (ch);
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const double x = data[i];
                // low follows x through a 150 Hz low-pass and belowHigh through a 5000 Hz one, so
                // x - belowHigh is what lies above 5 kHz.
                low = x + lowPole * (low - x);
                belowHigh = x + highPole * (belowHigh - x);
                // Adds 0.8 of the lows, subtracts 0.6 of the highs and halves the sum, giving a
                // bass-heavier, duller copy of the song.
                data[i] = (float) (0.5 * (x + 0.8 * low - 0.6 * (x - belowHigh)));
            }
        }
        return out;
    }

    /** A scene with a few seconds of song loaded, and a reference to hand it. */
    class MainSceneReference : public test::MainSceneFixture
    {
    protected:
        static constexpr double rate = 44100.0;

        // As in the application, the processor starts with the output settings the screens show.
        MainSceneReference() { scene.loadOutputSettings (home.get()); }

        // Six seconds of stereo at 44100 Hz, 264600 frames per channel.
        void loadSong() { loadAndShow (writeSource ("song.wav", 2, (int) rate * 6)); }

        juce::File writeReference()
        {
            const auto file = home.file ("reference.wav");
            // Five seconds of stereo random signal at the song's rate, shorter than the song.
            test::writeAudioFile (file, test::randomSignal (2, (int) rate * 5, 25, 0.3f), rate);
            return file;
        }

        /** Chooses file in the REFERENCE chooser and waits until the reference is loaded and shown. */
        bool chooseReference (const juce::File& file)
        {
            // Queues the file the scripted chooser returns, presses REFERENCE, then waits until
            // the reference load is over, the processor holds a reference and the picture has R's
            // analysis.
            dialogs.fileAnswers.push_back (file);
            press (scene.getReferenceButton());
            return tickUntil (
                [this]
                {
                    return !processor.isReferenceBusy() && processor.getReference() != nullptr &&
                           scene.getTonalBalanceScene().getAnalyses().reference != nullptr;
                });
        }

        /** The ceiling's deepest cut in B, once B's readout is measured, checked against the readout. */
        std::optional<double> ceilingCutInBsReadout()
        {
            auto& readouts = scene.getComparisonReadouts();
            // Returns nullopt when the readouts never get figures; otherwise it checks the readout
            // against the cut and returns the cut.
            if (!tickUntil ([&readouts] { return readouts.hasFigures(); }))
                return std::nullopt;

            const auto cut = processor.getTonalComparison().ceilingCutDb;
            const auto shown = readouts.getProcessedReadout();
            // A cut under 0.05 dB would print as 0.0 at one decimal, so the readout must then say
            // nothing of it; a cut of 1.23 must end the readout with "  limited up to 1.2 dB".
            if (cut.has_value() && *cut >= 0.05)
                EXPECT_TRUE (shown.endsWith ("  limited up to " + juce::String (*cut, 1) + " dB")) << shown;
            else
                EXPECT_FALSE (shown.contains ("limited")) << shown;
            return cut;
        }

        /** ASSIST runs the chain a few dozen times: under the sanitizers that can
            take minutes. */
        bool waitForB()
        {
            // Ready means Processed, idle, B's overview drawn and Save enabled; 30000 is passed as
            // the limit here, while the other waits in this file pass none.
            return tickUntil (
                [this]
                {
                    return processor.state.load() == ProcessorState::Processed && !processor.isBusy() &&
                           scene.getProcessedView().getOverviewState() == OverviewState::Shown &&
                           scene.getSaveButton().isEnabled();
                },
                30000);
        }

        std::array<float, MainScene::numKnobs> knobPositions()
        {
            std::array<float, MainScene::numKnobs> positions{};
            for (int i = 0; i < MainScene::numKnobs; ++i)
                positions[(size_t) i] = scene.getKnob (i).getValue();
            return positions;
        }

        /** Turns QUALITY low, where the user may leave it, so that ASSIST runs fast. */
        void setQuality (float position)
        {
            // Calls knobValueChanged after setValue, the path a turn takes, so the QUALITY
            // parameter follows the knob.
            scene.getKnob (ParameterIndex::quality).setValue (position);
            scene.knobValueChanged (&scene.getKnob (ParameterIndex::quality));
        }
    };
} // namespace

TEST_F (MainSceneReference, TheStripButtonsLieClearOfEveryOtherControlAndTakeTheirClicks)
{
    scene.setVisible (true);
    auto& readouts = scene.getComparisonReadouts();
    // The MATCH button is a child of the readouts, so its bounds are mapped into the scene's
    // coordinates before the overlap checks.
    const auto matchArea = scene.getLocalArea (&readouts, readouts.getMatchButton().getBounds());

    for (auto* button : {&scene.getReferenceButton(), &scene.getAssistButton(), &scene.getBalanceButton()})
    {
        SCOPED_TRACE (button->text.toStdString());
        const auto area = button->getBounds();
        EXPECT_TRUE (scene.getLocalBounds().reduced (5).contains (area)) << "inside the panel";
        EXPECT_GE (area.getY(), scene.getProcessedView().getBottom()) << "below the pictures";
        EXPECT_FALSE (area.intersects (matchArea));
        for (auto* child : scene.getChildren())
        {
            // Children as wide as the scene and the readouts that hold MATCH are left out; any
            // other visible child must not overlap the button.
            const bool anotherControl = child != button && child != &readouts && child->isVisible() &&
                                        child->getWidth() < scene.getWidth();
            EXPECT_FALSE (anotherControl && child->getBounds().intersects (area))
                << child->getBounds().toString();
        }

        // The button is enabled before pressAt checks that a press at its centre reaches this
        // button and no other component.
        button->setEnabled (true);
        EXPECT_EQ (test::pressAt (scene, area.getCentre()), button);
    }
}

TEST_F (MainSceneReference, BalanceShowsThePictureOverTheSceneUntilClosed)
{
    auto& picture = scene.getTonalBalanceScene();
    EXPECT_FALSE (picture.isVisible());
    // The picture covers the whole scene while still hidden, so showing it needs no new layout.
    EXPECT_EQ (picture.getBounds(), scene.getLocalBounds());

    press (scene.getBalanceButton());
    EXPECT_TRUE (picture.isVisible());

    picture.closeButtonClicked (&picture.getCloseButton());
    EXPECT_FALSE (picture.isVisible());
}

} // namespace tarnwell

namespace tarnwell
{

TEST_F (MainSceneReference, ReferenceLoadsIntoItsSlotAndAPressClearsIt)
{
    loadSong();
    const auto source = processor.getSourceBuffer();
    const auto reference = writeReference();

    // The last box shown is the file chooser, of kind open; the source buffer stays the same
    // object, so loading R leaves A alone.
    ASSERT_TRUE (chooseReference (reference));
    ASSERT_NE (lastShown(), nullptr);
    EXPECT_EQ (lastShown()->kind, "open");
    EXPECT_EQ (processor.getReference()->names.fullPath, reference.getFullPathName());
    EXPECT_TRUE (scene.getReferenceButton().selected) << "lit while there is a reference";
    EXPECT_EQ (processor.getSourceBuffer(), source) << "A stays";

    const auto shownBefore = dialogs.shown.size();
    // With a reference present, REFERENCE clears it without a box, and the wait ends once the
    // picture has dropped R too.
    press (scene.getReferenceButton());
    ASSERT_TRUE (
        tickUntil ([this] { return scene.getTonalBalanceScene().getAnalyses().reference == nullptr; }));
    EXPECT_EQ (processor.getReference(), nullptr);
    EXPECT_FALSE (scene.getReferenceButton().selected);
    EXPECT_EQ (dialogs.shown.size(), shownBefore) << "clearing asks nothing";

    // Cancelling the chooser leaves it without one.
    press (scene.getReferenceButton());
    // No file is queued for this chooser, the cancelled case; five timer ticks give any load the
    // chance to start before the checks.
    for (int tick = 0; tick < 5; ++tick)
        scene.timerCallback();
    EXPECT_EQ (processor.getReference(), nullptr);
    EXPECT_FALSE (processor.isReferenceBusy());
}

TEST_F (MainSceneReference, AnUnreadableReferenceIsReportedAndLeavesTheOneThere)
{
    const auto good = writeReference();
    // A good reference is loaded and cleared first, so the bad one is chosen after a full load and
    // clear.
    ASSERT_TRUE (chooseReference (good));
    press (scene.getReferenceButton()); // clears it
    ASSERT_TRUE (tickUntil ([this] { return processor.getReference() == nullptr; }));

    const auto bad = home.file ("broken.wav");
    // A text file with a .wav name, which cannot be read as audio.
    ASSERT_TRUE (bad.replaceWithText ("not audio at all"));
    dialogs.fileAnswers.push_back (bad);
    press (scene.getReferenceButton());
    ASSERT_TRUE (tickUntil ([this] { return lastShown() != nullptr && lastShown()->kind == "message"; }));

    EXPECT_EQ (lastShown()->title, "Reference not loaded");
    EXPECT_EQ (lastShown()->message, ReferenceSlot::unreadableMessage (bad.getFullPathName()));
    EXPECT_EQ (processor.getReference(), nullptr);
    EXPECT_FALSE (scene.getReferenceButton().selected);

    const auto reported = dialogs.shown.size();
    // Further ticks must not report the same failure again.
    for (int tick = 0; tick < 5; ++tick)
        scene.timerCallback();
    EXPECT_EQ (dialogs.shown.size(), reported) << "reported once";
}

TEST_F (MainSceneReference, AssistWithoutReferenceOrTargetAsksForATargetOnTheOptionsScreen)
{
    loadSong();
    ASSERT_TRUE (scene.getAssistButton().isEnabled());
    // No reference is chosen and the target is left as the fixture sets it, so ASSIST has nothing
    // to aim at.
    const auto before = knobPositions();

    press (scene.getAssistButton());

    ASSERT_NE (lastShown(), nullptr);
    EXPECT_EQ (lastShown()->title, "ASSIST needs a target");
    EXPECT_TRUE (lastShown()->message.contains ("loudness target on the options screen"));
    EXPECT_TRUE (scene.getOptionsScene().isVisible()) << "where the target is set";
    EXPECT_EQ (processor.state.load(), ProcessorState::Loaded) << "nothing started";
    EXPECT_EQ (knobPositions(), before);
}

TEST_F (MainSceneReference, AssistSetsTheSevenKnobsToThePositionsBWasMadeWithAndThePictureFollowsB)
{
    loadSong();
    // Low QUALITY keeps PROCESS and ASSIST fast.
    setQuality (0.1f);
    processAndShow();
    ASSERT_TRUE (
        tickUntil ([this] { return scene.getTonalBalanceScene().getAnalyses().processed != nullptr; }));
    // The first B's analysis is kept so the wait below can tell when the picture holds a newer
    // one.
    const auto firstB = scene.getTonalBalanceScene().getAnalyses().processed;
    ASSERT_TRUE (chooseReference (writeReference()));

    const auto releaseBefore = scene.getOptionsScene().getReleaseKnob().getValue();
    const auto monoBassBefore = scene.getOptionsScene().getMonoBassKnob().getValue();
    const auto before = knobPositions();

    test::DiagnosticCapture capture;
    press (scene.getAssistButton());
    EXPECT_EQ (processor.state.load(), ProcessorState::Processing);
    ASSERT_TRUE (waitForB());
    ASSERT_TRUE (tickUntil ([&] { return scene.getTonalBalanceScene().getAnalyses().processed != firstB; }));

    const auto recipe = processor.getRecipe (processor.getOutputSettings());
    ASSERT_TRUE (recipe.has_value());
    bool anyMoved = false;
    for (int i = 0; i < MainScene::numKnobs; ++i)
    {
        SCOPED_TRACE (parameterKeys[(size_t) i]);
        // MasteringAssistant::chooses decides which knobs ASSIST sets; those must equal both the
        // parameter and the new B's recipe, while the rest keep their earlier positions in the
        // knobs and in the recipe.
        if (MasteringAssistant::chooses ((ParameterIndex) i))
        {
            EXPECT_EQ (masteringParameters[(size_t) i].load(), recipe->positions[(size_t) i]);
            EXPECT_EQ (scene.getKnob (i).getValue(), recipe->positions[(size_t) i]);
            anyMoved = anyMoved || scene.getKnob (i).getValue() != before[(size_t) i];
        }
        else
        {
            EXPECT_EQ (scene.getKnob (i).getValue(), before[(size_t) i])
                << "QUALITY stays as the user set it";
            EXPECT_EQ (recipe->positions[(size_t) i], before[(size_t) i]);
        }
    }
    // At least one chosen knob must really move, or ASSIST doing nothing would pass.
    EXPECT_TRUE (anyMoved);
    EXPECT_EQ (scene.getOptionsScene().getReleaseKnob().getValue(), releaseBefore);
    EXPECT_EQ (scene.getOptionsScene().getMonoBassKnob().getValue(), monoBassBefore);

    // The knobs say what they were set to, as when turned, the last one last.
    const auto compression = ParameterIndex::compression;
    // The feedback shows compression's text, as compression is the last knob set.
    EXPECT_EQ (scene.getFeedback().area->text,
               knobFeedback (compression, recipe->positions[(size_t) compression]).text);

    // The picture shows the new B, and the target taken from the reference stays on the options screen.
    const auto comparison = processor.getTonalComparison();
    ASSERT_TRUE (comparison.result.has_value());
    EXPECT_EQ (scene.getTonalBalanceScene().getAnalyses().processed->balanceDb, comparison.result->balanceDb);
    EXPECT_NE (scene.getTonalBalanceScene().getAnalyses().processed->balanceDb, firstB->balanceDb);
    // The target taken from the reference is on in both the processor and the options screen.
    EXPECT_FALSE (processor.getOutputSettings().target.isOff());
    EXPECT_FALSE (scene.getOptionsScene().getOutputPanel().getSettings().target.isOff());
}

TEST_F (MainSceneReference, CancelDuringAssistLeavesTheKnobsAndB)
{
    loadSong();
    setQuality (0.1f);
    processAndShow();
    // Confirms first that the preset's B was cut by the ceiling, so the readout holds its limited
    // line before ASSIST starts.
    const auto presetCut = ceilingCutInBsReadout();
    ASSERT_TRUE (presetCut.has_value());
    EXPECT_GE (*presetCut, 0.05) << "the first preset drives this song into the ceiling";
    ASSERT_TRUE (chooseReference (writeReference()));
    const auto before = knobPositions();
    const auto parametersBefore = readMasteringParameters();
    const auto b = processor.getProcessedBuffer();

    press (scene.getAssistButton());
    ASSERT_TRUE (tickUntil ([this] { return scene.getProcessingScene().isVisible(); }));
    // Cancels once the processing scene shows, so ASSIST stops mid-run; the old B then comes back
    // ready, which waitForB checks.
    scene.getProcessingScene().cancelJob();
    ASSERT_TRUE (waitForB());

    EXPECT_EQ (knobPositions(), before);
    EXPECT_EQ (readMasteringParameters(), parametersBefore);
    EXPECT_EQ (processor.getProcessedBuffer(), b);
    EXPECT_EQ (scene.getProcessedView().getBuffer(), b) << "B is shown again";
    EXPECT_TRUE (scene.getPlayerComponent().getProcessedButton().isEnabled());
}

namespace
{
    /** Whether ASSIST starts from a track processed before or one only loaded. */
    class MainSceneFailedAssist : public MainSceneReference, public ::testing::WithParamInterface<bool>
    {
    };
} // namespace

TEST_P (MainSceneFailedAssist, SaysWhyAndLeavesBItsViewAndSaveAsTheyWere)
{
    const bool processedBefore = GetParam();
    // Two seconds of zeros, which gives ASSIST no sound to aim.
    juce::AudioBuffer<float> silence (2, (int) rate * 2);
    silence.clear();
    const auto file = home.file ("silence.wav");
    test::writeAudioFile (file, silence, rate);
    loadAndShow (file);
    if (processedBefore)
        processAndShow();
    ASSERT_TRUE (chooseReference (writeReference()));
    const auto b = processor.getProcessedBuffer();
    const auto shownBefore = dialogs.shown.size();

    press (scene.getAssistButton());
    EXPECT_EQ (processor.state.load(), ProcessorState::Processing);
    // Waits until the job ends, the processing scene closes, a new box appears and PROCESS is
    // enabled, with Save enabled only when a B existed before.
    ASSERT_TRUE (tickUntil (
        [&]
        {
            return !processor.isBusy() && !scene.getProcessingScene().isVisible() &&
                   dialogs.shown.size() > shownBefore && scene.getProcessButton().isEnabled() &&
                   scene.getSaveButton().isEnabled() == processedBefore;
        }));

    ASSERT_EQ (dialogs.shown.size(), shownBefore + 1);
    EXPECT_EQ (lastShown()->kind, "message");
    EXPECT_EQ (lastShown()->icon, UserDialogs::Icon::warning);
    EXPECT_EQ (lastShown()->title, "ASSIST failed");
    EXPECT_EQ (lastShown()->message, "The mix holds no sound to aim (silent, or shorter than 0.4 s)");

    // The state returns to what it was before ASSIST: Processed with a B, otherwise Loaded.
    EXPECT_EQ (processor.state.load(), processedBefore ? ProcessorState::Processed : ProcessorState::Loaded);
    EXPECT_TRUE (scene.getBrowseButton().isEnabled());
    EXPECT_EQ (processor.getProcessedBuffer(), b);
    if (processedBefore)
    {
        ASSERT_TRUE (waitForB());
        EXPECT_EQ (scene.getProcessedView().getBuffer(), b) << "B is shown again";
        EXPECT_TRUE (scene.getPlayerComponent().getProcessedButton().isEnabled());
    }
    else
    {
        EXPECT_FALSE (scene.getPlayerComponent().getProcessedButton().isEnabled());
    }
    EXPECT_EQ (dialogs.shown.size(), shownBefore + 1) << "nothing else is reported";
}

// Names the two instances AfterProcessing and BeforeProcessing after the parameter.
INSTANTIATE_TEST_SUITE_P (MainSceneReference, MainSceneFailedAssist, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return info.param ? "AfterProcessing" : "BeforeProcessing"; });

TEST_F (MainSceneReference, AfterAssistThePictureShowsBCloserToRThanA)
{
    const auto song = generatedSong (4.0, rate);
    const auto songFile = home.file ("generated-song.wav");
    const auto referenceFile = home.file ("generated-reference.wav");
    test::writeAudioFile (songFile, song, rate);
    // The reference is the same song tilted, so ASSIST has a balance to move B toward.
    test::writeAudioFile (referenceFile, tilted (song, rate), rate);

    loadAndShow (songFile);
    setQuality (0.1f);
    ASSERT_TRUE (chooseReference (referenceFile));
    press (scene.getAssistButton());
    ASSERT_TRUE (waitForB());

    auto& picture = scene.getTonalBalanceScene();
    ASSERT_TRUE (tickUntil ([&picture] { return picture.getAnalyses().processed != nullptr; }));
    const auto& shown = picture.getAnalyses();
    // TonalDistance gives an RMS distance in dB between two balances; B must end nearer R than A
    // is, and the picture prints B's distance to one decimal.
    const auto sourceToReference =
        TonalDistance::between (shown.source->balanceDb, shown.reference->balanceDb);
    const auto resultToReference =
        TonalDistance::between (shown.processed->balanceDb, shown.reference->balanceDb);
    ASSERT_TRUE (sourceToReference && resultToReference);
    EXPECT_LT (resultToReference->rmsDb, sourceToReference->rmsDb);
    EXPECT_TRUE (
        picture.getFigureLines().contains ("B to R  " + juce::String (resultToReference->rmsDb, 1) + " dB"));

    // ASSIST keeps the ceiling's cut small; B's readout says so only where it cut.
    const auto cut = ceilingCutInBsReadout();
    // ASSIST must keep the ceiling's deepest cut at 1 dB or less.
    ASSERT_TRUE (cut.has_value());
    EXPECT_LE (*cut, 1.0);

    // The picture in the README is this one: TARNWELL_PICTURE_PNG names where to write it.
    if (const auto path = juce::SystemStats::getEnvironmentVariable ("TARNWELL_PICTURE_PNG", {});
        path.isNotEmpty())
    {
        picture.setVisible (true);
        // Written to a temporary file and then moved over the target, so the target is replaced
        // only by a finished image; the stream closes at the end of its block, before the move.
        juce::TemporaryFile written{juce::File (path)};
        {
            juce::FileOutputStream stream{written.getFile()};
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (
                picture.createComponentSnapshot (picture.getLocalBounds()), stream));
        }
        EXPECT_TRUE (written.overwriteTargetFileWithTemporary());
    }
}

TEST_F (MainSceneReference, RPlaysTheReferenceAndMatchLowersTheLouderToTheQuietestOfThree)
{
    loadSong();
    setQuality (0.1f);
    processAndShow();
    auto& player = scene.getPlayerComponent();
    EXPECT_FALSE (player.getReferenceButton().isEnabled()) << "no reference yet";

    ASSERT_TRUE (chooseReference (writeReference()));
    ASSERT_TRUE (tickUntil ([&] { return player.getReferenceButton().isEnabled(); }));
    ASSERT_TRUE (tickUntil ([this] { return scene.getComparisonReadouts().hasFigures(); }));

    // The flag is never set, so each loudness computation runs to the end.
    const std::atomic<bool> notCancelled{false};
    const auto figuresOf = [&] (const AudioBufferPtr& buffer) {
        return ComparisonLoudness::compute (buffer, rate, {0, buffer->getNumSamples()}, notCancelled);
    };
    const auto reference = processor.getReference();
    // Expected gains come from the integrated loudness of A and B over their whole length and R's
    // stored figure, matched as the player does.
    const auto expected = LoudnessMatch::among (figuresOf (processor.getSourceBuffer())->integratedLufs,
                                                figuresOf (processor.getProcessedBuffer())->integratedLufs,
                                                reference->analysis.loudness->integratedLufs);
    // Both A's and B's gains must lie under 0.9, so the quieter R sets the level.
    ASSERT_LT (std::max (expected.sourceGain(), expected.processedGain()), 0.9f)
        << "the quieter reference lowers both A and B, not only the louder of the two";
    const auto& match = player.getLoudnessMatch();
    EXPECT_FLOAT_EQ (match.sourceGain(), expected.sourceGain());
    EXPECT_FLOAT_EQ (match.processedGain(), expected.processedGain());
    EXPECT_FLOAT_EQ (match.referenceGain(), expected.referenceGain());

    // Pressing R on the player makes the reference's playback buffer the one playing.
    press (player.getReferenceButton());
    EXPECT_EQ (player.getCurrentBuffer(), reference->playback);

    press (scene.getReferenceButton()); // clears it
    ASSERT_TRUE (tickUntil ([&] { return !player.getReferenceButton().isEnabled(); }));
    // After clearing, R's button is disabled and the player has moved off the reference buffer.
    EXPECT_NE (player.getCurrentBuffer(), reference->playback) << "a cleared reference no longer plays";
}

} // namespace tarnwell

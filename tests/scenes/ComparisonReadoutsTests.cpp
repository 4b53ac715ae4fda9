/*
 * Tests the A/B comparison readouts: integrated loudness and true peak for each version, the
 * loudness-match toggle, the verdict against ceiling and target goals, the note on how deep the
 * ceiling cut, the placeholders for silence, and short-term loudness while a version plays. The
 * fixture loads a source from a WAV file and installs a copy scaled by a gain as the processed
 * version, then polls update until the readouts report figures. Expected text is built from
 * ComparisonLoudness::compute on the same buffers, so no loudness number is hard-coded. A final
 * test uses the main scene to check where the readouts sit and which clicks they take.
 */
#include "engine/ComparisonLoudness.h"
#include "playback/PlayerComponent.h"
#include "scenes/ComparisonReadouts.h"
#include "scenes/MainSceneFixture.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tarnwell
{
namespace
{
    /** A processor with a loaded source and a louder processed version, a player, and the readouts. */
    class ComparisonReadoutsTest : public ::testing::Test
    {
    protected:
        ComparisonReadoutsTest()
        {
            player.setProcessor (&processor);
            // The readouts get a real size here, as the tests below depend on their bounds.
            readouts.setBounds (10, 40, 780, ComparisonReadouts::totalHeight);
        }

        void load (const juce::AudioBuffer<float>& source, float processedGain)
        {
            const auto file = folder.file ("source.wav");
            test::writeAudioFile (file, source, 44100.0);
            processor.loadFile (file);
            // B is a copy of the loaded source scaled by processedGain, so its loudness differs
            // from A's by a known amount.
            auto processed = std::make_shared<juce::AudioBuffer<float>> (*processor.getSourceBuffer());
            processed->applyGain (processedGain);
            processor.replaceProcessedBuffer (processed);
        }

        bool measure()
        {
            // Figures may not be ready after the first update, so update is called over and over
            // until hasFigures holds or waitFor's ten seconds run out.
            return test::waitFor (
                [this]
                {
                    readouts.update (processor);
                    return readouts.hasFigures();
                });
        }

        static std::shared_ptr<const ComparisonFigures> figuresOf (const AudioBufferPtr& buffer)
        {
            // The flag stays false, so the measurement runs over the whole range without stopping.
            const std::atomic<bool> notCancelled{false};
            return ComparisonLoudness::compute (buffer, 44100.0, {0, buffer->getNumSamples()}, notCancelled);
        }

        static juce::String expectedReadout (const char* letter, const ComparisonFigures& figures)
        {
            // The readout is the letter, two spaces, integrated loudness and true peak each to one
            // decimal; this dereferences both figures, so it suits only signals that are not
            // silent.
            return juce::String (letter) + "  " + juce::String (*figures.integratedLufs, 1) + " LUFS  " +
                   juce::String (*figures.truePeakDbtp, 1) + " dBTP";
        }

        test::TemporaryFolder folder;
        Processor processor;
        PlayerComponent player;
        ComparisonReadouts readouts{player};
    };
} // namespace

// B is three times A in amplitude, which is 20·log10(3) ≈ 9.54 dB louder. Matching is on from the
// start, so the readout shows "B -9.5 dB" and B plays at a gain of about 1/3; clicking the toggle
// turns matching off and shows "off".
TEST_F (ComparisonReadoutsTest, ShowsEachVersionsFiguresAndMatchesThemByDefault)
{
    load (test::makeTestSignal (2, 44100 * 4, 44100.0, 0.25f), 3.0f);
    ASSERT_TRUE (measure());

    const auto source = figuresOf (processor.getSourceBuffer());
    const auto processed = figuresOf (processor.getProcessedBuffer());
    EXPECT_EQ (readouts.getSourceReadout(), expectedReadout ("A", *source));
    EXPECT_EQ (readouts.getProcessedReadout(), expectedReadout ("B", *processed));

    EXPECT_TRUE (readouts.getMatchButton().selected) << "matching is on from the start";
    EXPECT_EQ (readouts.getMatchText(), "B -9.5 dB") << "a gain of 3 is 9.54 dB";
    EXPECT_NEAR (player.getTransport().getMatchGain (PlaybackTransport::Side::processed), 1.0f / 3.0f,
                 1.0e-3f);

    readouts.getMatchButton().listener->buttonClicked (&readouts.getMatchButton());
    EXPECT_FALSE (player.isLoudnessMatching());
    EXPECT_FALSE (readouts.getMatchButton().selected);
    EXPECT_EQ (readouts.getMatchText(), "off");
}

TEST_F (ComparisonReadoutsTest, BJudgesTheMasterAgainstTheGoalsGiven)
{
    load (test::makeTestSignal (2, 44100 * 4, 44100.0, 0.25f), 3.0f);
    ASSERT_TRUE (measure());
    const auto processed = figuresOf (processor.getProcessedBuffer());
    const auto lufs = *processed->integratedLufs;
    const auto peak = *processed->truePeakDbtp;

    struct Case
    {
        std::optional<double> ceiling;
        std::optional<double> target;
        const char* verdict;
    };
    // A ceiling 0.5 dB above B's peak passes and one 0.5 dB below fails; a target within 0.3 LU is
    // on target, and one 2 LU away is off target. When both goals fail, the target verdict comes
    // first.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ""},
        {peak + 0.5, std::nullopt, "  under ceiling"},
        {peak - 0.5, std::nullopt, "  over ceiling"},
        {std::nullopt, lufs + 0.3, "  on target"},
        {peak - 0.5, lufs - 2.0, "  off target, over ceiling"},
    };
    for (const auto& c : cases)
    {
        readouts.setOutputGoals (c.ceiling, c.target);
        EXPECT_EQ (readouts.getProcessedReadout(), expectedReadout ("B", *processed) + c.verdict);
    }
}

TEST_F (ComparisonReadoutsTest, BSaysHowDeepTheCeilingCutWhereItCut)
{
    load (test::makeTestSignal (2, 44100 * 4, 44100.0, 0.25f), 3.0f);
    ASSERT_TRUE (measure());
    const auto plain = expectedReadout ("B", *figuresOf (processor.getProcessedBuffer()));

    struct Case
    {
        std::optional<double> cutDb;
        const char* note;
    };
    // The cut is shown to one decimal, so 0.96 reads 1.0 and 0.06 reads 0.1, while 0.04, zero and
    // no cut add no note.
    const Case cases[] = {
        {6.4, "  limited up to 6.4 dB"},
        {0.96, "  limited up to 1.0 dB"},
        {12.04, "  limited up to 12.0 dB"},
        {0.06, "  limited up to 0.1 dB"},
        {0.04, ""},
        {0.0, ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases)
    {
        readouts.setCeilingCut (c.cutDb);
        EXPECT_EQ (readouts.getProcessedReadout(), plain + c.note);
        EXPECT_FALSE (readouts.getSourceReadout().contains ("limited")) << "the cut is B's alone";
    }

    // With a failing ceiling the verdict is present, and the cut note is appended after it.
    readouts.setCeilingCut (3.0);
    readouts.setOutputGoals (-1.0, std::nullopt);
    EXPECT_TRUE (readouts.getProcessedReadout().endsWith ("  limited up to 3.0 dB"))
        << "the cut follows the verdict: " << readouts.getProcessedReadout();
}

// Silence has no finite loudness, so both readouts show "--" rather than infinite numbers, and
// there is no match gain to show.
TEST_F (ComparisonReadoutsTest, DigitalSilenceShowsNoNumber)
{
    juce::AudioBuffer<float> silence (2, 44100 * 2);
    silence.clear();
    load (silence, 1.0f);
    ASSERT_TRUE (measure());

    EXPECT_EQ (readouts.getSourceReadout(), "A  -- LUFS  -- dBTP");
    EXPECT_EQ (readouts.getProcessedReadout(), "B  -- LUFS  -- dBTP");
    EXPECT_FALSE (readouts.getSourceReadout().containsIgnoreCase ("inf"));
    EXPECT_EQ (readouts.getMatchText(), "") << "nothing to match";
}

// Once B is selected and playing with the playhead at 4.5 s, its readout gains the short-term
// loudness at that sample position, while A's readout is unchanged.
TEST_F (ComparisonReadoutsTest, WhilePlayingThePlayingVersionShowsItsShortTermLoudnessAtThePlayhead)
{
    load (test::makeTestSignal (2, 44100 * 6, 44100.0, 0.25f), 2.0f);
    ASSERT_TRUE (measure());
    EXPECT_FALSE (readouts.getProcessedReadout().contains ("short-term"));

    player.enableButtons (true, true);
    player.buttonClicked (&player.getProcessedButton());
    player.play();
    player.setPosition (44100.0 * 4.5);
    readouts.update (processor);

    const auto shortTerm = figuresOf (processor.getProcessedBuffer())->shortTermAt (44100.0 * 4.5);
    ASSERT_TRUE (shortTerm.has_value());
    EXPECT_TRUE (
        readouts.getProcessedReadout().endsWith ("  short-term " + juce::String (*shortTerm, 1) + " LUFS"))
        << readouts.getProcessedReadout();
    EXPECT_FALSE (readouts.getSourceReadout().contains ("short-term")) << "A is not playing";
}

TEST_F (ComparisonReadoutsTest, ANewResultIsMeasuredAgainOverTheRangeItsJobWorked)
{
    // Quieter before the last third, so that each range reads differently.
    auto source = test::makeTestSignal (2, 44100 * 6, 44100.0, 0.25f);
    // The first four seconds are halved, so loudness over the last third differs from loudness
    // over any range that reaches into them.
    source.applyGain (0, 44100 * 4, 0.5f);
    load (source, 2.0f);
    ASSERT_TRUE (measure());

    // A master of the last third; the user then drags another selection.
    processor.selectionOnly.store (true);
    processor.selectionStart.store (2.0 / 3.0);
    processor.selectionEnd.store (1.0);
    ASSERT_TRUE (processor.startProcessing());
    processor.waitUntilIdle();
    ASSERT_NE (processor.getRecipe (processor.getOutputSettings()), std::nullopt) << "the job made a result";
    processor.selectionStart.store (0.0);
    processor.selectionEnd.store (0.5);

    // Until the new master is measured, it plays at the last match rather than jumping up.
    const auto lastMatch = player.getTransport().getMatchGain (PlaybackTransport::Side::processed);
    // B was made at twice A's amplitude, so the earlier match gain is about 0.5.
    EXPECT_LT (lastMatch, 0.6f);
    ASSERT_TRUE (test::waitFor (
        [&]
        {
            readouts.update (processor);
            if (!readouts.hasFigures())
            {
                // While B's new figures are pending, its match gain must stay at the last value
                // instead of jumping up.
                EXPECT_EQ (player.getTransport().getMatchGain (PlaybackTransport::Side::processed),
                           lastMatch);
            }
            return readouts.hasFigures();
        }));

    const std::atomic<bool> notCancelled{false};
    const juce::Range<int> lastThird{44100 * 4, 44100 * 6};
    // The readouts must match figures measured over the range the job processed, and not over the
    // current selection of 0 to 3 s.
    const auto sourceOverRange =
        ComparisonLoudness::compute (processor.getSourceBuffer(), 44100.0, lastThird, notCancelled);
    const auto resultOverRange =
        ComparisonLoudness::compute (processor.getProcessedBuffer(), 44100.0, lastThird, notCancelled);
    EXPECT_EQ (readouts.getSourceReadout(), expectedReadout ("A", *sourceOverRange));
    EXPECT_EQ (readouts.getProcessedReadout(), expectedReadout ("B", *resultOverRange));
    const auto sourceOverDrag =
        ComparisonLoudness::compute (processor.getSourceBuffer(), 44100.0, {0, 44100 * 3}, notCancelled);
    EXPECT_NE (readouts.getSourceReadout(), expectedReadout ("A", *sourceOverDrag));
}

//==============================================================================
class MainSceneComparison : public test::MainSceneFixture
{
};

// In the main scene, the readouts begin at the source view's top-left corner, and their toggle
// lies inside the scene below the processed view and clear of every visible control narrower than
// the scene. A press on the toggle reaches it and turns matching off, while a press on the
// processed picture does not land on the readouts.
TEST_F (MainSceneComparison, TheReadoutsLieOnThePicturesAndOnlyTheToggleTakesClicks)
{
    loadAndShow (writeSource ("song.wav", 2, 44100 * 3));
    processAndShow();
    auto& readouts = scene.getComparisonReadouts();
    ASSERT_TRUE (tickUntil ([&readouts] { return readouts.hasFigures(); }));

    EXPECT_TRUE (readouts.getSourceReadout().contains ("LUFS"));
    EXPECT_TRUE (readouts.getProcessedReadout().contains ("dBTP"));
    EXPECT_EQ (readouts.getBounds().getTopLeft(), scene.getSourceView().getBounds().getTopLeft());

    // The toggle sits inside the window, below the pictures, clear of every other control.
    auto& toggle = readouts.getMatchButton();
    const auto toggleArea = scene.getLocalArea (&readouts, toggle.getBounds());
    EXPECT_TRUE (scene.getLocalBounds().contains (toggleArea));
    EXPECT_TRUE (scene.getLocalBounds().contains (readouts.getBounds()));
    EXPECT_GE (toggleArea.getY(), scene.getProcessedView().getBottom());
    // Children as wide as the scene are skipped, since full-width children would always overlap
    // the toggle.
    for (auto* child : scene.getChildren())
    {
        if (child != &readouts && child->isVisible() && child->getWidth() < scene.getWidth())
        {
            EXPECT_FALSE (child->getBounds().intersects (toggleArea)) << child->getBounds().toString();
        }
    }

    scene.setVisible (true);
    EXPECT_EQ (test::pressAt (scene, toggleArea.getCentre()), &toggle);
    EXPECT_FALSE (scene.getPlayerComponent().isLoudnessMatching());
    const auto onPicture = scene.getProcessedView().getBounds().getCentre();
    EXPECT_NE (test::pressAt (scene, onPicture), &readouts) << "clicks on the pictures reach them";
}

} // namespace tarnwell

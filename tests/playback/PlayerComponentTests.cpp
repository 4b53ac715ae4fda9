/*
 * Tests PlayerComponent through PlayerFixture. The fixture's press simulates clicks, renderBlock
 * renders on the test thread, and host records highlight updates and feedback text. The tests
 * cover the initial layout and disabled buttons, and how PLAY, A, B and R choose and switch the
 * buffer at the current position. They also cover pause and resume, the volume knob and its
 * feedback, new-block polling, reset, and stopForProcessing. Further tests cover wrapping at the
 * end of the buffer, loop folding, interpolation of a source at another rate, loudness matching,
 * and the reference side.
 */
#include "playback/PlayerFixture.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    using test::isSilent;
    using test::PlayerFixture;
    using test::plays;

    /** A ramp per channel, each channel distinct, well below full scale. */
    juce::AudioBuffer<float> ramp (int channels, int length, float offset = 0.0f)
    {
        // Returned by value because loadSource takes a buffer rather than a shared pointer.
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, offset + 0.1f * (float) (c + 1) + 0.0001f * (float) i);
        return buffer;
    }

    AudioBufferPtr shared (const juce::AudioBuffer<float>& buffer)
    {
        return std::make_shared<juce::AudioBuffer<float>> (buffer);
    }

    class PlayerComponentTest : public PlayerFixture
    {
    protected:
        /** A block longer than the crossfade that follows a change while playing. */
        static constexpr int fadeBlockLength = 256;

        /** A source of 4000 samples is loaded and its overview shown: A and PLAY are enabled. */
        void loadAndEnable (bool withProcessed = false)
        {
            loadSource (ramp (2, 4000));
            if (withProcessed)
                processor.replaceProcessedBuffer (shared (ramp (2, 4000, -0.5f)));
            player.enableButtons (withProcessed, true);
        }

        // These accessors dereference the processor's buffers, so they are valid only after a
        // load, or after a processed buffer has been set.
        const juce::AudioBuffer<float>& source() const { return *processor.getSourceBuffer(); }
        const juce::AudioBuffer<float>& processed() const { return *processor.getProcessedBuffer(); }
    };
} // namespace

TEST_F (PlayerComponentTest, StartsStoppedWithEverythingDisabled)
{
    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_EQ (player.getCurrentBuffer(), nullptr);
    EXPECT_EQ (player.getGain(), 1.0f);
    EXPECT_EQ (player.getPosition(), 0.0);
    EXPECT_FALSE (player.getLoopRange().enabled);

    struct Expected
    {
        TWButton& button;
        const char* text;
        juce::Rectangle<int> bounds;
        float border;
    };

    // The layout is PLAY at 0 to 40, the knob at 45 to 70, A at 75 to 100 and B at 105 to 130,
    // with 5-pixel gaps; only PLAY has a border.
    for (const auto& e : {Expected{player.getPlayButton(), "PLAY", {0, 0, 40, 25}, 1.5f},
                          Expected{player.getSourceButton(), "A", {75, 0, 25, 25}, 0.0f},
                          Expected{player.getProcessedButton(), "B", {105, 0, 25, 25}, 0.0f}})
    {
        EXPECT_EQ (e.button.text, e.text);
        EXPECT_EQ (e.button.getBounds(), e.bounds) << e.text;
        EXPECT_EQ (e.button.borderThickness, e.border) << e.text;
        EXPECT_FALSE (e.button.isEnabled()) << e.text;
        EXPECT_FALSE (e.button.selected) << e.text;
        EXPECT_EQ (e.button.currentBackground, e.button.disabledBackground) << e.text;
    }

    EXPECT_EQ (player.getPlayButton().selectedBackground, juce::Colour (0xFF44FF44));
    EXPECT_EQ (player.getSourceButton().normalBorder, juce::Colour (0xF22433BB));
    EXPECT_EQ (player.getProcessedButton().normalBorder, juce::Colour (0xFFBB2222));

    auto& knob = player.getVolumeKnob();
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (45, 0, 25, 25));
    EXPECT_EQ (knob.getValue(), 1.0f);
    EXPECT_EQ (knob.knobName, "Volume");
    EXPECT_EQ (knob.listener, &player);
}

TEST_F (PlayerComponentTest, PlayWithNothingChosenSelectsTheSourceAndPlaysItFromTheStart)
{
    loadAndEnable();

    press (player.getPlayButton());

    EXPECT_EQ (player.getPlayState(), PlayState::Playing);
    EXPECT_TRUE (player.getPlayButton().selected);
    EXPECT_TRUE (player.getSourceButton().selected);
    EXPECT_FALSE (player.getProcessedButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), processor.getSourceBuffer());
    // Selecting A and starting play count as one highlight update.
    EXPECT_EQ (host.highlightUpdates, 1);
    EXPECT_TRUE (plays (renderBlock(), source(), 0));
    EXPECT_TRUE (plays (renderBlock(), source(), 64));
}

TEST_F (PlayerComponentTest, PlayDoesNothingWithoutABuffer)
{
    // Nothing loaded, and A disabled although a source exists.
    press (player.getPlayButton());
    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);

    // loadSource without enableButtons leaves A and PLAY disabled, so the press is ignored.
    loadSource (ramp (2, 1000));
    press (player.getPlayButton());

    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_FALSE (player.getPlayButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), nullptr);
    EXPECT_EQ (host.highlightUpdates, 0);
    EXPECT_TRUE (isSilent (renderBlock()));
}

TEST_F (PlayerComponentTest, BWhileAPlaysSwitchesAtTheSamePosition)
{
    loadAndEnable (true);
    press (player.getPlayButton());
    // One block moves the position to 64.
    renderBlock();

    press (player.getProcessedButton());

    EXPECT_TRUE (player.getProcessedButton().selected);
    EXPECT_FALSE (player.getSourceButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), processor.getProcessedBuffer());
    EXPECT_EQ (player.getPlayState(), PlayState::Playing);
    // The switch keeps the position at 64.
    EXPECT_EQ (player.getPosition(), 64.0);
    EXPECT_EQ (host.highlightUpdates, 2);

    // A crossfade shorter than this block leads over; then B plays as it is.
    renderBlock (fadeBlockLength);
    // After the 256-sample fade block, B plays from 64 + 256 = 320.
    EXPECT_TRUE (plays (renderBlock(), processed(), 64 + fadeBlockLength));

    // Back to A at 320 + 64 = 384; after another fade block, A plays from 640, which is 128 + 2 ×
    // 256.
    press (player.getSourceButton());
    EXPECT_TRUE (player.getSourceButton().selected);
    EXPECT_FALSE (player.getProcessedButton().selected);
    renderBlock (fadeBlockLength);
    EXPECT_TRUE (plays (renderBlock(), source(), 128 + 2 * fadeBlockLength));
}

TEST_F (PlayerComponentTest, ADisabledSourceButtonDoesNothing)
{
    loadAndEnable (false);
    // A processed buffer exists, but enableButtons was told not to enable B, so pressing B changes
    // nothing.
    processor.replaceProcessedBuffer (shared (ramp (2, 4000, -0.5f)));
    press (player.getPlayButton());

    press (player.getProcessedButton());

    EXPECT_FALSE (player.getProcessedButton().selected);
    EXPECT_TRUE (player.getSourceButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), processor.getSourceBuffer());
    EXPECT_EQ (host.highlightUpdates, 1);
}

TEST_F (PlayerComponentTest, PlayWhilePlayingPausesAndPlayAgainResumesWhereItStopped)
{
    loadAndEnable();
    press (player.getPlayButton());
    renderBlock();
    // Two blocks move the position to 128.
    renderBlock();

    press (player.getPlayButton());
    EXPECT_EQ (player.getPlayState(), PlayState::Paused);
    EXPECT_FALSE (player.getPlayButton().selected);

    // Paused blocks neither count nor move the position.
    const auto counted = player.getBlockCounter();
    EXPECT_TRUE (isSilent (renderBlock()));
    EXPECT_TRUE (isSilent (renderBlock()));
    EXPECT_EQ (player.getBlockCounter(), counted);
    EXPECT_EQ (player.getPosition(), 128.0);

    press (player.getPlayButton());
    EXPECT_EQ (player.getPlayState(), PlayState::Playing);
    EXPECT_TRUE (player.getPlayButton().selected);
    EXPECT_TRUE (plays (renderBlock(), source(), 128));
    EXPECT_EQ (player.getBlockCounter(), counted + 1);
}

TEST_F (PlayerComponentTest, PauseAndPlaySetTheStateAndTheButton)
{
    loadAndEnable();
    // Setting the buffer directly bypasses the A and B buttons.
    player.setCurrentBuffer (processor.getSourceBuffer());

    player.play();
    EXPECT_EQ (player.getPlayState(), PlayState::Playing);
    EXPECT_TRUE (player.getPlayButton().selected);

    player.pause();
    EXPECT_EQ (player.getPlayState(), PlayState::Paused);
    EXPECT_FALSE (player.getPlayButton().selected);

    // setPlayButtonLit changes only the button; the play state stays Paused.
    player.setPlayButtonLit (true);
    EXPECT_TRUE (player.getPlayButton().selected);
    EXPECT_EQ (player.getPlayState(), PlayState::Paused);
}

TEST_F (PlayerComponentTest, VolumeKnobSetsTheGainAndShowsItAtTheTopRight)
{
    loadAndEnable();
    press (player.getPlayButton());

    struct Case
    {
        float position;
        const char* text;
    };

    // Tracks the source position: each case renders 256 + 64 = 320 samples.
    int start = 0;
    for (const auto& c :
         {Case{0.5f, "Vol: 50%"}, Case{0.0f, "Vol: 0%"}, Case{0.333f, "Vol: 33%"}, Case{0.666f, "Vol: 67%"},
          Case{0.999f, "Vol: 100%"}, Case{0.006f, "Vol: 1%"}, Case{1.0f, "Vol: 100%"}})
    {
        host.feedback.clear();
        player.getVolumeKnob().setValue (c.position);
        player.knobValueChanged (&player.getVolumeKnob());

        // The gain equals the knob position. The feedback text rounds to a whole percent: 0.333
        // gives 33%, 0.666 gives 67% and 0.006 gives 1%.
        EXPECT_EQ (player.getGain(), c.position);
        ASSERT_EQ (host.feedback.size(), 1u);
        EXPECT_EQ (host.feedback[0].first, c.text);
        EXPECT_EQ (host.feedback[0].second, FeedbackCorner::TopRight);
        // The fade block absorbs the gain change, so the next block plays at the new gain
        // throughout.
        renderBlock (fadeBlockLength);
        const auto block = renderBlock();
        EXPECT_TRUE (plays (block, source(), start + fadeBlockLength, c.position)) << c.text;
        EXPECT_EQ (isSilent (block), c.position == 0.0f) << c.text;
        start += fadeBlockLength + 64;
    }

    // A knob the player does not own is ignored: the gain stays at the last case's 1.0, and no
    // feedback is shown.
    TWKnob otherKnob;
    otherKnob.setValue (0.2f);
    host.feedback.clear();
    player.knobValueChanged (&otherKnob);
    EXPECT_EQ (player.getGain(), 1.0f);
    EXPECT_TRUE (host.feedback.empty());
}

TEST_F (PlayerComponentTest, HasNewBlockReportsEachRenderedBlockOnce)
{
    loadAndEnable();
    // Nothing has been rendered yet, so there is no new block to report.
    EXPECT_FALSE (player.hasNewBlock());

    press (player.getPlayButton());
    renderBlock();
    EXPECT_TRUE (player.hasNewBlock());
    EXPECT_FALSE (player.hasNewBlock());
    EXPECT_FALSE (player.hasNewBlock());

    renderBlock();
    renderBlock();
    // Two blocks since the last poll are reported as one.
    EXPECT_TRUE (player.hasNewBlock());
    EXPECT_FALSE (player.hasNewBlock());

    player.pause();
    renderBlock();
    // A paused block is not reported.
    EXPECT_FALSE (player.hasNewBlock());

    player.seek (1000.0);
    // A seek is reported without any rendering.
    EXPECT_TRUE (player.hasNewBlock());
    EXPECT_EQ (player.getPosition(), 1000.0);
}

TEST_F (PlayerComponentTest, ResetStopsAndForgetsTheBufferButKeepsTheLoop)
{
    loadAndEnable (true);
    press (player.getPlayButton());
    player.setLoopRange (0.25, 0.5);
    renderBlock();

    player.reset();

    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_EQ (player.getCurrentBuffer(), nullptr);
    EXPECT_EQ (player.getPosition(), 0.0);
    for (auto* button : {&player.getPlayButton(), &player.getSourceButton(), &player.getProcessedButton()})
    {
        EXPECT_FALSE (button->isEnabled()) << button->text;
        EXPECT_FALSE (button->selected) << button->text;
    }
    // reset keeps the loop range and its enabled flag.
    EXPECT_TRUE (player.getLoopRange().enabled);
    EXPECT_EQ (player.getLoopRange().start, 0.25);
    EXPECT_EQ (player.getLoopRange().end, 0.5);
    EXPECT_TRUE (isSilent (renderBlock()));
}

TEST_F (PlayerComponentTest, StopForProcessingLetsGoOfTheProcessedBufferAndSwitchesBOff)
{
    loadAndEnable (true);
    press (player.getPlayButton());
    // While A plays, stopForProcessing stops playback, keeps A current and disables B.
    player.stopForProcessing();

    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_FALSE (player.getPlayButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), processor.getSourceBuffer());
    EXPECT_FALSE (player.getProcessedButton().isEnabled()) << "until the new result is shown";

    player.enableButtons (true, true);
    press (player.getProcessedButton());
    press (player.getPlayButton());
    const int updates = host.highlightUpdates;
    // With B current, the processed buffer is dropped and B is switched off, in a single highlight
    // update.
    player.stopForProcessing();

    EXPECT_EQ (player.getPlayState(), PlayState::Stopped);
    EXPECT_EQ (player.getCurrentBuffer(), nullptr);
    EXPECT_FALSE (player.getProcessedButton().selected);
    EXPECT_FALSE (player.getProcessedButton().isEnabled());
    EXPECT_EQ (host.highlightUpdates, updates + 1);

    // The next PLAY starts the source.
    press (player.getPlayButton());
    EXPECT_EQ (player.getCurrentBuffer(), processor.getSourceBuffer());
}

//==============================================================================
TEST_F (PlayerComponentTest, TheEndOfTheBufferWrapsToTheStart)
{
    loadAndEnable();
    press (player.getPlayButton());
    player.setPosition (3950.0);

    const auto ending = renderBlock();
    EXPECT_EQ (player.getPosition(), 0.0);
    // Index 48 plays sample 3950 + 48 = 3998, and the position has wrapped back to 0.
    EXPECT_EQ (ending[0][48], source().getSample (0, 3998));
    EXPECT_EQ (ending[0][49], 0.0f);
    EXPECT_TRUE (plays (renderBlock(), source(), 0));
}

TEST_F (PlayerComponentTest, TheLoopFoldsOncePerBlockBeforeTheBlockPlays)
{
    loadAndEnable();
    press (player.getPlayButton());
    player.setLoopRange (0.25, 0.5); // samples 1000..2000

    // 2100 lies past the range, so the position folds to 1000 before the block plays.
    player.setPosition (2100.0);
    EXPECT_TRUE (plays (renderBlock(), source(), 1000));

    // Up to one block beyond the end is heard before the jump.
    player.setPosition (1990.0);
    // 1990 lies inside the range, so the block plays through to 2053; the next block starts at
    // 1000.
    EXPECT_TRUE (plays (renderBlock(), source(), 1990));
    EXPECT_TRUE (plays (renderBlock(), source(), 1000));

    // Before the range: to its end, and one block later to its start.
    player.setPosition (10.0);
    // From before the range, the position goes to 2000, the block plays 2000 to 2063, and the next
    // block starts at 1000.
    EXPECT_TRUE (plays (renderBlock(), source(), 2000));
    EXPECT_TRUE (plays (renderBlock(), source(), 1000));

    player.setLoopSelection (false);
    // With looping off, 2100 plays as it is.
    player.setPosition (2100.0);
    EXPECT_TRUE (plays (renderBlock(), source(), 2100));
}

TEST_F (PlayerComponentTest, APausedPlayerStillFoldsIntoTheLoop)
{
    loadAndEnable();
    press (player.getPlayButton());
    player.pause();
    player.setLoopRange (0.25, 0.5);
    // Paused, the render is silent, yet 3000 still folds to 1000.
    player.setPosition (3000.0);

    EXPECT_TRUE (isSilent (renderBlock()));
    EXPECT_EQ (player.getPosition(), 1000.0);
}

TEST_F (PlayerComponentTest, ASourceAtAnotherRateIsInterpolated)
{
    loadSource (ramp (1, 4000), 22050.0);
    player.enableButtons (false, true);
    press (player.getPlayButton());

    const auto block = renderBlock (64, 2);

    for (size_t j = 0; j < 64; ++j)
    {
        // The step is 0.5: for example, j = 3 gives g = 1.5, the mean of samples 1 and 2. After 64
        // output samples the position is 32.
        const double g = j * 0.5;
        const double between = (1.0 - (g - std::floor (g))) * source().getSample (0, (int) std::floor (g)) +
                               (g - std::floor (g)) * source().getSample (0, (int) std::ceil (g));
        EXPECT_NEAR (block[0][j], between / 1.414213562373095, 1.0e-6) << j;
        // The mono source is heard equally on both outputs.
        EXPECT_EQ (block[1][j], block[0][j]) << j;
    }
    EXPECT_EQ (player.getPosition(), 32.0);
}

TEST_F (PlayerComponentTest, MatchesLoudnessFromTheStartAndPlaysBAsTheProcessedSide)
{
    loadAndEnable (true);
    // Matching is on before any loudness is measured.
    EXPECT_TRUE (player.isLoudnessMatching());

    // B at -14 is 6 dB above A at -20, so B's gain is 10^(-6/20) ≈ 0.501187.
    player.setMeasuredLoudness (-20.0, -14.0);
    EXPECT_EQ (player.getLoudnessMatch().describe(), "B -6.0 dB");

    press (player.getProcessedButton());
    EXPECT_EQ (player.getTransport().getCurrentSide(), PlaybackTransport::Side::processed);
    press (player.getPlayButton());
    EXPECT_TRUE (plays (renderBlock(), processed(), 0,
                        player.getTransport().getMatchGain (PlaybackTransport::Side::processed)));
    EXPECT_NEAR (player.getTransport().getMatchGain (PlaybackTransport::Side::processed), 0.501187f, 1.0e-5f);

    // With matching off, one fade block passes and B then plays at unity gain.
    player.setLoudnessMatching (false);
    renderBlock (fadeBlockLength);
    EXPECT_TRUE (plays (renderBlock(), processed(), 64 + fadeBlockLength)) << "unmatched, B plays as it is";

    press (player.getSourceButton());
    EXPECT_EQ (player.getTransport().getCurrentSide(), PlaybackTransport::Side::source);
}

TEST_F (PlayerComponentTest, RPlaysTheReferenceAsItsOwnSideAndFollowsItUntilCleared)
{
    loadAndEnable (true);
    EXPECT_FALSE (player.getReferenceButton().isEnabled()) << "no reference yet";

    // The reference is 3000 stereo samples offset by 0.3, so it differs from A and B.
    const auto file = folder.file ("reference.wav");
    test::writeAudioFile (file, ramp (2, 3000, 0.3f), 44100.0);
    processor.loadReference (file);
    processor.waitForReference();
    // R is enabled only once updateReference runs after the reference has loaded.
    player.updateReference();
    ASSERT_TRUE (player.getReferenceButton().isEnabled());

    press (player.getPlayButton());
    renderBlock();
    // R takes over at position 64, so after the fade block it plays from 64 + 256.
    press (player.getReferenceButton());
    EXPECT_TRUE (player.getReferenceButton().selected);
    EXPECT_FALSE (player.getSourceButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), processor.getReference()->playback);
    EXPECT_EQ (player.getTransport().getCurrentSide(), PlaybackTransport::Side::reference);
    renderBlock (fadeBlockLength);
    EXPECT_TRUE (plays (renderBlock(), *processor.getReference()->playback, 64 + fadeBlockLength));

    // MATCH over the three: R, the loudest, and B come down to A.
    player.setMeasuredLoudness (-20.0, -14.0, -11.0);
    EXPECT_EQ (player.getLoudnessMatch().describe(), "B -6.0 dB R -9.0 dB");
    EXPECT_NEAR (player.getTransport().getMatchGain (PlaybackTransport::Side::reference), 0.354813f, 1.0e-5f);

    // A processing job keeps R playing; a new reference replaces it; clearing stops it.
    player.stopForProcessing();
    EXPECT_EQ (player.getCurrentBuffer(), processor.getReference()->playback);
    // Rewriting the same file with 2000 samples and calling updateReference swaps in the new
    // reference buffer.
    test::writeAudioFile (file, ramp (2, 2000, 0.2f), 44100.0);
    processor.loadReference (file);
    processor.waitForReference();
    player.updateReference();
    EXPECT_EQ (player.getCurrentBuffer(), processor.getReference()->playback);
    EXPECT_EQ (player.getCurrentBuffer()->getNumSamples(), 2000);

    // Clearing the reference, then calling updateReference, disables and deselects R and leaves no
    // buffer current.
    processor.clearReference();
    player.updateReference();
    EXPECT_FALSE (player.getReferenceButton().isEnabled());
    EXPECT_FALSE (player.getReferenceButton().selected);
    EXPECT_EQ (player.getCurrentBuffer(), nullptr);
}

} // namespace tarnwell

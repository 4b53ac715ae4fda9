/*
 * Sets up a real Processor loaded with an 8000 sample stereo test file, a PlayerComponent on a
 * fake host and two 800 pixel views, then drives WaveformInteraction with synthetic mouse events.
 * A press seeks the player to x / width of the played buffer. A drag on the source view sets the
 * processor's selection, the player's loop, a logged line and both views' overlays. Clearing turns
 * off the loop and both overlays, and showPlayPosition moves both playheads.
 */
#include "playback/FakePlayerHost.h"
#include "scenes/WaveformInteraction.h"
#include "support/DiagnosticCapture.h"
#include "support/MouseEvents.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    /** The two views 800 pixels wide over a loaded source of 8000 samples, so that
        a pixel is ten samples and a fraction of the width is exact. */
    class WaveformInteractionTest : public ::testing::Test
    {
    protected:
        static constexpr int samples = 8000;

        WaveformInteractionTest()
        {
            const auto file = folder.file ("source.wav");
            test::writeAudioFile (file, test::makeTestSignal (2, samples, 44100.0), 44100.0);
            // The capture takes whatever loadFile logs, and its destructor removes the sink before
            // the tests install their own.
            const test::DiagnosticCapture quiet;
            processor.loadFile (file);

            for (auto* view : {&sourceView, &processedView})
                view->setBounds (0, 0, 800, 100);
            // The processor is handed over only after the file is loaded and both views have their
            // bounds.
            interaction.setProcessor (&processor);
        }

        void dragOnSource (float from, float to)
        {
            // The event's current position is the drag's far end and its press position is the
            // start, so one call stands for a whole drag.
            interaction.selectionDragged (test::makeMouseEvent (sourceView, {to, 50.0f}, {from, 50.0f}));
        }

        test::TemporaryFolder folder;
        Processor processor;
        test::FakePlayerHost host;
        PlayerComponent player{&host};
        WaveFormView sourceView;
        WaveFormView processedView;
        // Members are built in declaration order, so the player and both views exist before
        // interaction is given them.
        WaveformInteraction interaction{player, sourceView, processedView};
    };
} // namespace

TEST_F (WaveformInteractionTest, APressSeeksToItsShareOfTheViewWidth)
{
    player.setCurrentBuffer (processor.getSourceBuffer());

    // Positions are x / 800 of 8000 samples: 200 maps to 2000 and 799 maps to 7990.
    for (const auto& [x, expected] : {std::pair{0.0f, 0.0}, {200.0f, 2000.0}, {799.0f, 7990.0}})
    {
        SCOPED_TRACE (x);
        const auto event = test::makeMouseEvent (processedView, {x, 50.0f}, {x, 50.0f});
        interaction.mouseDown (processedView, event);
        EXPECT_DOUBLE_EQ (player.getPosition(), expected);
    }

    // With no buffer, a press at 400 must leave the last position, 7990, untouched.
    player.setCurrentBuffer (nullptr);
    interaction.mouseDown (sourceView, test::makeMouseEvent (sourceView, {400.0f, 50.0f}, {400.0f, 50.0f}));
    EXPECT_DOUBLE_EQ (player.getPosition(), 7990.0) << "nothing to seek in without a played buffer";
}

TEST_F (WaveformInteractionTest, ADragSelectsTheRangeBetweenItsEndsWithinTheTrack)
{
    struct Case
    {
        const char* name;
        float from, to;
        const char* line;
        double start, end;
    };

    // Selections are fractions of the width, so 200 to 400 of 800 is 0.25 to 0.5. The logged line
    // keeps the drag's direction, as in "0.5, 0.25", while the stored range is ordered. Ends past
    // either edge are clamped to 0 or 1.
    for (const auto& c : {Case{"left to right", 200.0f, 400.0f, "0.25, 0.5", 0.25, 0.5},
                          Case{"right to left", 400.0f, 200.0f, "0.5, 0.25", 0.25, 0.5},
                          Case{"past the right edge", 600.0f, 1000.0f, "0.75, 1", 0.75, 1.0},
                          Case{"past the left edge", 200.0f, -100.0f, "0.25, 0", 0.0, 0.25}})
    {
        SCOPED_TRACE (c.name);
        test::DiagnosticCapture log;
        dragOnSource (c.from, c.to);

        EXPECT_TRUE (log.contains (c.line));
        EXPECT_TRUE (interaction.isSelectionActive());
        EXPECT_DOUBLE_EQ (processor.selectionStart.load(), c.start);
        EXPECT_DOUBLE_EQ (processor.selectionEnd.load(), c.end);
        const auto loop = player.getLoopRange();
        EXPECT_TRUE (loop.enabled);
        EXPECT_DOUBLE_EQ (loop.start, c.start);
        EXPECT_DOUBLE_EQ (loop.end, c.end);
        EXPECT_TRUE (sourceView.getSelection().isVisible());
        EXPECT_TRUE (processedView.getSelection().isVisible());
    }
}

TEST_F (WaveformInteractionTest, ADragThatEndsWhereItBeganSelectsNothing)
{
    test::DiagnosticCapture log;
    // Equal ends give a zero-width range, which must set no selection, loop or overlay, and log no
    // range line.
    dragOnSource (300.0f, 300.0f);

    EXPECT_FALSE (interaction.isSelectionActive());
    EXPECT_FALSE (player.getLoopRange().enabled);
    EXPECT_FALSE (sourceView.getSelection().isVisible());
    EXPECT_FALSE (log.contains (", "));
}

TEST_F (WaveformInteractionTest, ClearingASelectionStopsTheLoopAndHidesBothOverlays)
{
    dragOnSource (200.0f, 400.0f);
    interaction.clearSelection();

    EXPECT_FALSE (interaction.isSelectionActive());
    EXPECT_FALSE (player.getLoopRange().enabled);
    EXPECT_FALSE (sourceView.getSelection().isVisible());
    EXPECT_FALSE (processedView.getSelection().isVisible());
}

TEST_F (WaveformInteractionTest, PlayheadsFollowThePlayersPosition)
{
    player.setCurrentBuffer (processor.getSourceBuffer());
    player.setPosition (6000.0);
    interaction.showPlayPosition();

    // Position 6000 of 8000 is 0.75 of 800 pixels, so each playhead sits at x 600, 2 pixels wide
    // and the views' full 100 pixel height.
    EXPECT_EQ (sourceView.getPlayhead().getBounds(), juce::Rectangle<int> (600, 0, 2, 100));
    EXPECT_EQ (processedView.getPlayhead().getBounds(), juce::Rectangle<int> (600, 0, 2, 100));
}

} // namespace tarnwell

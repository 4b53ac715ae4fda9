/*
 * Drives the waveform view end to end. startOverview draws the first channel of a buffer into a
 * 780 by 100 picture while the test goes on, and waitForOverview blocks until that drawing ends.
 * The tests then check the picture, the logged step and sample count, and the overview state. That
 * state moves from Blank, through drawing, to Drawn, to Shown after markShown, and back to Blank
 * on clear, and hasOverviewStateChanged reports each change once. Other tests replace or stop a
 * running drawing, check who holds the buffer, and check painting under the playhead and mouse
 * forwarding to the host.
 */
#include "support/DiagnosticCapture.h"
#include "waveform/WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarnwell
{
namespace
{
    using test::sharedBuffer;

    // With 1000 samples per column across 780 columns, fullLength gives a step of exactly 1000.
    constexpr int columnSamples = 1000;
    constexpr int fullLength = 780 * columnSamples;

    AudioBufferPtr silence (int length, int channels = 2)
    {
        return sharedBuffer (channels, length, [] (int) { return 0.0f; });
    }

    /** +1 for the first half of every column, -1 for the second. */
    AudioBufferPtr fullScaleSquare()
    {
        // The sign flips every 500 samples, so each row of each column gets one jump and 499 flat
        // samples.
        return sharedBuffer (2, fullLength, [] (int i) { return (i / 500) % 2 == 0 ? 1.0f : -1.0f; });
    }

    /** Silence drawn with columnsDrawn columns: a bright red spot on the zero line
        of each, under the guide lines. */
    std::function<juce::Colour (int, int)> silenceDrawn (int columnsDrawn)
    {
        return [columnsDrawn] (int x, int y)
        {
            // A drawn column lights row 50 in the colour full red takes under the zero-line guide.
            // Undrawn columns keep the plain guides.
            if (y == 50 && x < columnsDrawn)
                return juce::Colour (166, 38, 38);
            return test::guidesOnBlack (x, y);
        };
    }

    void drawAndWait (WaveFormView& view, AudioBufferPtr buffer, double sampleRate = 44100.0)
    {
        view.startOverview (std::move (buffer), sampleRate);
        view.waitForOverview();
    }

    // The size is asserted first, so a picture of the wrong size fails at once and is not compared
    // pixel by pixel.
    void expectPicture (const juce::Image& picture, const std::function<juce::Colour (int, int)>& expected,
                        int tolerance = 0)
    {
        ASSERT_EQ (picture.getWidth(), 780);
        ASSERT_EQ (picture.getHeight(), 100);
        const auto differences = test::pixelsDifferingFrom (picture, expected, tolerance);
        EXPECT_TRUE (differences.empty())
            << differences.size() << " pixels differ, first " << differences.front();
    }
} // namespace

TEST (WaveFormView, StartsWithTheGuideLinesAPlayheadAndAHiddenOverlay)
{
    WaveFormView view;

    EXPECT_EQ (view.getOverviewState(), OverviewState::Blank);
    expectPicture (view.getPicture(), test::guidesOnBlack);

    auto& playhead = view.getPlayhead();
    EXPECT_TRUE (playhead.isVisible());
    EXPECT_EQ (playhead.getBounds(), juce::Rectangle<int> (0, 0, 2, 100));
    EXPECT_NEAR (playhead.getAlpha(), 0.75f, 0.002f);

    auto& selection = view.getSelection();
    EXPECT_FALSE (selection.isVisible());
    EXPECT_EQ (selection.getBounds(), juce::Rectangle<int> (0, 0, 780, 100));
    EXPECT_NEAR (selection.getAlpha(), 0.33f, 0.002f);
    // A higher child index puts the selection in front of the playhead, so it covers the bar when
    // shown.
    EXPECT_GT (view.getIndexOfChildComponent (&selection), view.getIndexOfChildComponent (&playhead));
}

TEST (WaveFormView, SilenceLightsTheZeroLineOfEveryColumnRed)
{
    test::DiagnosticCapture log;
    WaveFormView view;

    drawAndWait (view, silence (fullLength));

    EXPECT_EQ (view.getOverviewState(), OverviewState::Drawn);
    expectPicture (view.getPicture(), silenceDrawn (780));
    EXPECT_TRUE (log.contains ("Samples per view step : 1000"));
    EXPECT_TRUE (log.contains ("drawing samples : 780000"));
}

TEST (WaveFormView, AFullScaleSquareWaveDrawsTwoBrightRowsRedWhereFlatAndBlueAtTheEdges)
{
    WaveFormView view;

    drawAndWait (view, fullScaleSquare());

    // Each column holds one edge (blue, with half a step of green) and 499 flat
    // samples (red) on each row; the full-scale guides then add a little more.
    expectPicture (view.getPicture(),
                   [] (int x, int y)
                   {
                       // +1 lands on row 95 and -1 on row 5, 45 rows either side of the centre, on
                       // top of the full-scale guides.
                       if (y == 5 || y == 95)
                           return juce::Colour (255, 204, 255);
                       return test::guidesOnBlack (x, y);
                   });
}

TEST (WaveFormView, OnlyTheFirstChannelIsDrawn)
{
    auto buffer = silence (fullLength);
    // Channel 1 is full scale, so drawing it would light rows 5 or 95.
    for (int i = 0; i < fullLength; ++i)
        buffer->setSample (1, i, 1.0f);

    WaveFormView view;
    drawAndWait (view, buffer);

    expectPicture (view.getPicture(), silenceDrawn (780));
}

TEST (WaveFormView, SamplesBeyondTheLastWholeColumnLeaveNoTrace)
{
    test::DiagnosticCapture log;
    auto buffer = silence (fullLength + 500, 1);
    // 780500 / 780 is still 1000 in integer division, so the last 500 samples would fall in a
    // column 780 that does not exist.
    for (int i = fullLength; i < fullLength + 500; ++i)
        buffer->setSample (0, i, 1.0f);

    WaveFormView view;
    drawAndWait (view, buffer);

    expectPicture (view.getPicture(), silenceDrawn (780));
    EXPECT_TRUE (log.contains ("Samples per view step : 1000"));
    EXPECT_TRUE (log.contains ("drawing samples : 780500"));
}

TEST (WaveFormView, ABufferShorterThanThePictureTakesOneColumnPerSample)
{
    test::DiagnosticCapture log;
    WaveFormView view;

    drawAndWait (view, silence (100));

    EXPECT_EQ (view.getOverviewState(), OverviewState::Drawn);
    expectPicture (view.getPicture(), silenceDrawn (100));
    // 100 / 780 is 0, which is raised to a step of 1, so only the first 100 columns get a sample.
    EXPECT_TRUE (log.contains ("Samples per view step : 1"));
    EXPECT_TRUE (log.contains ("drawing samples : 100"));
}

TEST (WaveFormView, BuffersWithoutSamplesDrawTheGuidesOnly)
{
    // A zero-length buffer, a buffer with no channels and a null pointer must all end the same
    // way.
    for (auto buffer : {silence (0), std::make_shared<juce::AudioBuffer<float>>(), AudioBufferPtr()})
    {
        test::DiagnosticCapture log;
        WaveFormView view;
        drawAndWait (view, buffer);

        EXPECT_EQ (view.getOverviewState(), OverviewState::Drawn);
        expectPicture (view.getPicture(), test::guidesOnBlack);
        EXPECT_TRUE (log.contains ("drawing samples : 0"));
    }
}

TEST (WaveFormView, StatePassesFromDrawingToDrawnToShown)
{
    WaveFormView view;
    EXPECT_FALSE (view.hasOverviewStateChanged());

    // markShown moves only Drawn to Shown; from Blank it changes nothing.
    view.markShown();
    EXPECT_EQ (view.getOverviewState(), OverviewState::Blank);

    view.startOverview (silence (fullLength), 44100.0);
    // The state leaves Blank as soon as startOverview returns, before the drawing ends.
    EXPECT_NE (view.getOverviewState(), OverviewState::Blank);
    view.waitForOverview();

    EXPECT_EQ (view.getOverviewState(), OverviewState::Drawn);
    EXPECT_TRUE (view.hasOverviewStateChanged());
    // A second query after one change returns false, since each change is reported once.
    EXPECT_FALSE (view.hasOverviewStateChanged());

    view.markShown();
    EXPECT_EQ (view.getOverviewState(), OverviewState::Shown);
    EXPECT_TRUE (view.hasOverviewStateChanged());
    EXPECT_FALSE (view.hasOverviewStateChanged());

    view.clear();
    EXPECT_EQ (view.getOverviewState(), OverviewState::Blank);
    EXPECT_TRUE (view.hasOverviewStateChanged());
}

TEST (WaveFormView, ClearLeavesABlackPictureWithoutGuides)
{
    WaveFormView view;
    drawAndWait (view, silence (fullLength));

    view.clear();

    expectPicture (view.getPicture(), [] (int, int) { return juce::Colours::black; });
}

TEST (WaveFormView, ClearStopsADrawingInProgress)
{
    WaveFormView view;
    view.startOverview (silence (12 * fullLength, 1), 44100.0);

    view.clear();

    EXPECT_EQ (view.getOverviewState(), OverviewState::Blank);
    // The interrupted drawing must write no column after clear has blanked the picture.
    expectPicture (view.getPicture(), [] (int, int) { return juce::Colours::black; });
}

TEST (WaveFormView, ResizingShowsABlackPictureOfTheViewsSize)
{
    WaveFormView view;
    view.setSize (300, 60);

    const auto picture = view.getPicture();
    EXPECT_EQ (picture.getWidth(), 300);
    EXPECT_EQ (picture.getHeight(), 60);
    EXPECT_TRUE (test::pixelsDifferingFrom (picture, [] (int, int) { return juce::Colours::black; }).empty());
}

TEST (WaveFormView, PaintShowsThePictureUnscaledUnderThePlayhead)
{
    WaveFormView view;
    view.setSize (780, 100);
    drawAndWait (view, silence (fullLength));

    const auto shown = test::render (view);
    const auto differences = test::pixelsDifferingFrom (
        shown,
        [] (int x, int y)
        {
            // The playhead's 0.75 alpha makes columns 0 and 1 a quarter of the way from the bar
            // colour to the picture. A tolerance of 2 allows for the blend.
            if (x < 2)
                return juce::Colour (PlayheadComponent::barColour)
                    .interpolatedWith (silenceDrawn (780) (x, y), 0.25f);
            return silenceDrawn (780) (x, y);
        },
        2);
    EXPECT_TRUE (differences.empty()) << differences.front();

    // A narrower view cuts the picture off rather than squeezing it.
    view.setBounds (0, 0, 400, 100);
    drawAndWait (view, silence (fullLength));
    const auto narrow = test::render (view);
    ASSERT_EQ (narrow.getWidth(), 400);
    EXPECT_EQ (narrow.getPixelAt (399, 50), juce::Colour (166, 38, 38));
}

TEST (WaveFormView, ANewDrawingStopsTheEarlierOneWhichNeverWritesIntoIt)
{
    test::DiagnosticCapture log;
    WaveFormView view;

    // A long, loud first drawing, replaced while it runs by silence.
    const auto loud = sharedBuffer (1, 12 * fullLength, [] (int i) { return i % 2 == 0 ? 0.9f : -0.9f; });
    view.startOverview (loud, 44100.0);
    // Waiting for the 12 * 780000 log line ensures the loud drawing has begun before it is
    // replaced.
    ASSERT_TRUE (test::waitFor ([&log] { return log.contains ("drawing samples : 9360000"); }));

    const auto quiet = silence (fullLength);
    drawAndWait (view, quiet);

    EXPECT_EQ (view.getOverviewState(), OverviewState::Drawn);
    EXPECT_EQ (view.getBuffer(), quiet);
    // The loud samples would light rows far from 50, so a picture of silence alone shows the
    // stopped drawing wrote nothing.
    expectPicture (view.getPicture(), silenceDrawn (780));
}

TEST (WaveFormView, ThePictureGrowsFromLeftToRightWhilePaintsGoOn)
{
    WaveFormView view;
    view.setSize (780, 100);
    view.startOverview (silence (12 * fullLength, 1), 44100.0);

    // Column by column the drawn part only grows, and every paint meanwhile sees a
    // whole picture.
    std::vector<int> drawnColumns;
    while (view.getOverviewState() != OverviewState::Drawn)
    {
        test::render (view);
        const auto picture = view.getPicture();
        int columns = 0;
        // The drawn part is counted along row 50. Each column after it must still be black, so
        // columns never fill out of order.
        while (columns < 780 && picture.getPixelAt (columns, 50) != juce::Colours::black)
            ++columns;
        for (int x = columns; x < 780; ++x)
            ASSERT_EQ (picture.getPixelAt (x, 50), juce::Colours::black) << x;
        drawnColumns.push_back (columns);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    view.waitForOverview();

    EXPECT_TRUE (std::is_sorted (drawnColumns.begin(), drawnColumns.end()));
    expectPicture (view.getPicture(), silenceDrawn (780));
}

TEST (WaveFormView, TheDrawingKeepsItsBufferAliveAfterEveryoneElseLetsGo)
{
    WaveFormView view;
    std::weak_ptr<juce::AudioBuffer<float>> watched;
    {
        auto buffer = silence (12 * fullLength, 1);
        watched = buffer;
        view.startOverview (buffer, 44100.0);
    }
    // After a null buffer replaces the first drawing, nothing else holds the old buffer, so the
    // weak pointer must have expired once that drawing stopped.
    view.startOverview (nullptr, 44100.0);
    view.waitForOverview();

    EXPECT_TRUE (watched.expired());
    EXPECT_EQ (view.getOverviewState(), OverviewState::Drawn);
}

TEST (WaveFormView, DestroyingAViewStopsItsDrawing)
{
    auto buffer = silence (12 * fullLength, 1);
    auto view = std::make_unique<WaveFormView>();
    view->startOverview (buffer, 44100.0);

    view.reset();

    // Destroying the view must drop every reference its drawing took, leaving the test as the only
    // holder.
    EXPECT_EQ (buffer.use_count(), 1);
}

TEST (WaveFormView, PassesItsMouseEventsToTheHost)
{
    test::FakeWaveformHost host;
    WaveFormView view (&host);
    view.setSize (780, 100);

    view.mouseMove (test::makeMouseEvent (view, {10.0f, 20.0f}, {10.0f, 20.0f}));
    view.mouseDown (test::makeMouseEvent (view, {100.0f, 40.0f}, {100.0f, 40.0f}));
    view.mouseDrag (test::makeMouseEvent (view, {250.0f, 45.0f}, {100.0f, 40.0f}));

    ASSERT_EQ (host.calls.size(), 3u);
    const char* kinds[] = {"move", "down", "drag"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (host.calls[i].kind, kinds[i]);
        EXPECT_EQ (host.calls[i].view, &view);
    }
    EXPECT_EQ (host.calls[1].position, juce::Point<float> (100.0f, 40.0f));
    EXPECT_EQ (host.calls[2].position, juce::Point<float> (250.0f, 45.0f));
    EXPECT_EQ (host.calls[2].downPosition, juce::Point<float> (100.0f, 40.0f));
}

} // namespace tarnwell

/*
 * Checks the selection overlay and the playhead bar, both alone and as children of a waveform
 * view. setSelection sorts and logs its two ends, and the overlay paints the range apart from the
 * rest. A press on the shown overlay only asks the host to clear the selection, and the playhead
 * never takes presses from the view. DiagnosticCapture collects the lines logged during a test,
 * and render paints a component into an image.
 */
#include "support/DiagnosticCapture.h"
#include "waveform/WaveformTestSupport.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    AudioBufferPtr silence()
    {
        return test::sharedBuffer (1, 780 * 1000, [] (int) { return 0.0f; });
    }
} // namespace

TEST (SelectionComponent, SetSelectionOrdersTheEndsShowsAndLogsThem)
{
    struct Case
    {
        double a;
        double b;
        double start;
        double end;
        const char* line;
    };

    // The ends come out smaller first whatever order they go in. The log line shows 1/3 as
    // 0.333333 and 0 as 0.
    for (const auto& c :
         {Case{0.75, 0.25, 0.25, 0.75, "0.25 : 0.75"}, Case{0.1, 0.6, 0.1, 0.6, "0.1 : 0.6"},
          Case{1.0 / 3.0, 0.0, 0.0, 1.0 / 3.0, "0 : 0.333333"}, Case{0.5, 0.5, 0.5, 0.5, "0.5 : 0.5"}})
    {
        test::DiagnosticCapture log;
        SelectionComponent overlay;

        overlay.setSelection (c.a, c.b);

        EXPECT_EQ (overlay.getRangeStart(), c.start);
        EXPECT_EQ (overlay.getRangeEnd(), c.end);
        EXPECT_TRUE (overlay.isVisible());
        EXPECT_EQ (log.lines(), std::vector<std::string>{c.line});
    }
}

TEST (SelectionComponent, PaintsTheRangeInsideColourAndTheRestOutside)
{
    SelectionComponent overlay;
    overlay.setBounds (0, 0, 780, 100);
    overlay.setSelection (0.25, 0.75);

    const auto painted = test::render (overlay);

    // 0.25 and 0.75 of 780 pixels are 195 and 585, so columns 195 to 584 are white and every other
    // column black, with no blended edge.
    const auto differences = test::pixelsDifferingFrom (
        painted,
        [] (int x, int) { return x >= 195 && x < 585 ? juce::Colours::white : juce::Colours::black; });
    EXPECT_TRUE (differences.empty()) << differences.front();
}

TEST (SelectionComponent, OnAViewItLightensTheRangeAndDarkensTheRest)
{
    WaveFormView view;
    view.setSize (780, 100);
    view.startOverview (silence(), 44100.0);
    view.waitForOverview();
    view.getSelection().setSelection (0.75, 0.25);

    const auto shown = test::render (view);

    // The zero line is (166, 38, 38); a third of black or white goes over it.
    const juce::Colour line (166, 38, 38);
    // The overlay's 0.33 alpha lays a third of black or white over the drawn zero line. A
    // tolerance of 3 allows for rounding in the blend.
    const auto darkened = line.interpolatedWith (juce::Colours::black, 0.33f);
    const auto lightened = line.interpolatedWith (juce::Colours::white, 0.33f);

    for (const int x : {10, 194, 585, 779})
        EXPECT_TRUE (test::pixelIs (shown, x, 50, darkened, 3)) << x;
    for (const int x : {195, 400, 584})
        EXPECT_TRUE (test::pixelIs (shown, x, 50, lightened, 3)) << x;
}

TEST (SelectionComponent, APressClearsTheSelectionAndDoesNothingElse)
{
    test::FakeWaveformHost host;
    WaveFormView view (&host);
    view.setBounds (0, 0, 780, 100);
    view.setVisible (true);
    view.getSelection().setSelection (0.2, 0.4);
    // Once shown, the overlay covers the whole view, so it is the component found under the press.
    ASSERT_EQ (view.getComponentAt (300, 50), &view.getSelection());

    test::DiagnosticCapture log;
    auto& overlay = view.getSelection();
    overlay.mouseDown (test::makeMouseEvent (overlay, {300.0f, 50.0f}, {300.0f, 50.0f}));

    // The host sees only the clear request and no down call.
    EXPECT_EQ (log.lines(), std::vector<std::string>{"undo selection"});
    ASSERT_EQ (host.calls.size(), 1u);
    EXPECT_EQ (host.calls[0].kind, "clear");

    // Once the screen has hidden the overlay, presses and drags reach the view again.
    overlay.setVisible (false);
    EXPECT_EQ (view.getComponentAt (300, 50), &view);
    view.mouseDown (test::makeMouseEvent (view, {300.0f, 50.0f}, {300.0f, 50.0f}));
    view.mouseDrag (test::makeMouseEvent (view, {500.0f, 50.0f}, {300.0f, 50.0f}));
    // The hidden overlay no longer intercepts anything, so the view forwards the down and the drag
    // as two calls after the clear.
    ASSERT_EQ (host.calls.size(), 3u);
    EXPECT_EQ (host.calls[2].kind, "drag");
}

TEST (PlayheadComponent, IsAPaleGreenBarThatLetsPressesThroughToTheView)
{
    PlayheadComponent playhead;
    playhead.setBounds (0, 0, 2, 100);
    const auto painted = test::render (playhead);
    EXPECT_TRUE (
        test::pixelsDifferingFrom (painted, [] (int, int) { return juce::Colour (0xFF88FF88); }).empty());

    WaveFormView view;
    view.setBounds (0, 0, 780, 100);
    view.setVisible (true);
    view.getPlayhead().setBounds (300, 0, 2, 100);
    // The playhead lies under (301, 50), yet the view is found there, so presses pass through the
    // bar.
    EXPECT_EQ (view.getComponentAt (301, 50), &view);
}

} // namespace tarnwell

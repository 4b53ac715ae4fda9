/*
 * Checks the renderer that paints audio samples into a black 780 by 100 picture: how many samples
 * share a column, which row and colour a sample lights, how hits on one pixel add up, and how
 * guide lines are laid over the picture. The tests build a renderer over blackPicture with centre
 * row 50 and 45 rows to full scale, feed it through addSample, and compare pixels, mostly with
 * pixelsDifferingFrom.
 */
#include "waveform/OverviewRenderer.h"
#include "waveform/WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell
{
namespace
{
    juce::Image blackPicture()
    {
        return juce::Image (juce::Image::RGB, 780, 100, true, juce::SoftwareImageType());
    }

    /** One sample per pixel is enough to reach full brightness at this step (1200 / step = 1). */
    constexpr int stepOfFullBrightness = 1200;
} // namespace

// stepFor is the integer quotient of samples by width, raised to 1. So 780 * 1000 + 779 samples
// still give 1000, one sample fewer than 780 * 1000 gives 999, and 100 samples, no samples or a
// zero width all give 1.
TEST (OverviewRenderer, StepIsSamplesPerColumnAndNeverZero)
{
    struct Case
    {
        int samples;
        int width;
        int step;
    };

    for (const auto& c :
         {Case{780 * 1000, 780, 1000}, Case{780 * 1000 + 779, 780, 1000}, Case{780 * 1000 - 1, 780, 999},
          Case{780, 780, 1}, Case{100, 780, 1}, Case{0, 780, 1}, Case{5000, 0, 1}})
        EXPECT_EQ (OverviewRenderer::stepFor (c.samples, c.width), c.step) << c.samples << " in " << c.width;
}

TEST (OverviewRenderer, TheSlopeFromThePreviousSampleGivesTheColour)
{
    // At 44.1 kHz a change of 0.05 counts as fully steep: smooth is red, steep is
    // blue, and green peaks just below half of the steep change.
    struct Case
    {
        float sample;
        int row;
        juce::Colour colour;
    };

    // The row is 50 plus the sample times 45, rounded. For example, 0.0375 * 45 = 1.69 lands on
    // row 52, and -0.1 lands on row 45.
    const Case cases[] = {
        {0.0f, 50, juce::Colour (255, 0, 0)},       // flat
        {0.0125f, 51, juce::Colour (191, 32, 64)},  // a quarter of steep
        {0.0375f, 52, juce::Colour (64, 159, 191)}, // three quarters
        {0.1f, 55, juce::Colour (0, 128, 255)},     // steeper than steep; 4.5 rounds away from zero
        {-0.1f, 45, juce::Colour (0, 128, 255)},
    };

    for (const auto& c : cases)
    {
        auto picture = blackPicture();
        {
            OverviewRenderer renderer (picture, 50.0, 45.0, 44100.0, stepOfFullBrightness);
            renderer.addSample (0, c.sample);
        }

        const auto differences = test::pixelsDifferingFrom (
            picture, [&c] (int x, int y) { return x == 0 && y == c.row ? c.colour : juce::Colours::black; });
        EXPECT_TRUE (differences.empty()) << c.sample << ": " << differences.front();
    }
}

TEST (OverviewRenderer, SteepnessScalesWithTheSampleRate)
{
    // At 22.05 kHz steep is 0.1, so 0.025 is a quarter of it.
    auto picture = blackPicture();
    {
        OverviewRenderer renderer (picture, 50.0, 45.0, 22050.0, stepOfFullBrightness);
        renderer.addSample (0, 0.025f);
    }
    // 0.025 * 45 = 1.125 rounds to row 51. The colour equals the quarter-steep colour of 0.0125 at
    // 44.1 kHz, showing that the steep threshold doubled.
    EXPECT_EQ (picture.getPixelAt (0, 51), juce::Colour (191, 32, 64));
}

TEST (OverviewRenderer, SamplesOnOnePixelAddUpAndSaturate)
{
    auto picture = blackPicture();
    // 1200 / 3000 = 0.4 of full brightness per sample.
    OverviewRenderer renderer (picture, 50.0, 45.0, 44100.0, 3000);

    // A step of 3000 adds 0.4 of 255, or 102, per sample. Two samples give 204, and a third would
    // give 306, which clips to 255 and stays there.
    const int expectedRed[] = {102, 204, 255, 255};
    for (int i = 0; i < 4; ++i)
    {
        renderer.addSample (i, 0.0f);
        EXPECT_EQ (picture.getPixelAt (0, 50), juce::Colour ((juce::uint8) expectedRed[i], 0, 0)) << i;
    }
}

TEST (OverviewRenderer, EachColumnTakesStepSamples)
{
    auto picture = blackPicture();
    {
        OverviewRenderer renderer (picture, 50.0, 45.0, 44100.0, 2000);
        // Striding by 1999, one less than the step of 2000, puts at least one sample into each of
        // the 780 columns.
        for (int i = 0; i < 780 * 2000; i += 1999)
            renderer.addSample (i, 0.0f);
    }

    for (int x = 0; x < 780; ++x)
        ASSERT_NE (picture.getPixelAt (x, 50), juce::Colours::black) << x;
}

TEST (OverviewRenderer, SamplesOutsideThePictureLeaveNoTrace)
{
    auto picture = blackPicture();
    {
        OverviewRenderer renderer (picture, 50.0, 45.0, 44100.0, 10);
        renderer.addSample (780 * 10, 0.0f);     // column 780
        renderer.addSample (780 * 10 + 9, 0.0f); // still 780
        renderer.addSample (5, 1.2f);            // row 104
        renderer.addSample (6, -1.2f);           // row -4
        renderer.addSample (7, std::nanf (""));
        renderer.addSample (8, std::numeric_limits<float>::infinity());
    }

    EXPECT_TRUE (test::pixelsDifferingFrom (picture, [] (int, int) { return juce::Colours::black; }).empty());
}

TEST (OverviewRenderer, GuidesBrightenWhatIsThere)
{
    auto picture = blackPicture();
    OverviewRenderer::drawGuides (picture, 50.0, 45.0);
    const auto differences = test::pixelsDifferingFrom (picture, test::guidesOnBlack);
    EXPECT_TRUE (differences.empty()) << differences.front();

    auto lit = blackPicture();
    // A guide changes a lit pixel according to its colour. Full red on the zero line becomes (166,
    // 38, 38), the colour the view tests expect on a drawn zero line.
    lit.setPixelAt (10, 50, juce::Colour (255, 0, 0));
    lit.setPixelAt (10, 95, juce::Colour (255, 153, 0));
    OverviewRenderer::drawGuides (lit, 50.0, 45.0);
    EXPECT_EQ (lit.getPixelAt (10, 50), juce::Colour (166, 38, 38));
    EXPECT_EQ (lit.getPixelAt (10, 95), juce::Colour (255, 204, 51));
}

} // namespace tarnwell

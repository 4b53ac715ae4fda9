/*
 * Accumulates samples into an RGB picture as a brightness histogram. Each sample brightens the
 * pixel at its column (index / step) and its row (the level scaled around the centre row). The
 * added brightness is split between red, green and blue by how far the sample moved from the
 * previous one. Channels are read back as 0..1 floats through a 256-entry table and written back
 * clamped, so repeated hits saturate. drawGuides is a separate pass that lightens the zero row and
 * the two full-scale rows of whatever the picture holds.
 */
#include "waveform/OverviewRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwell
{

namespace
{
    juce::PixelRGB* pixelAt (const juce::Image::BitmapData& pixels, int x, int row)
    {
        return reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, row));
    }

    /** The 8-bit value of a component from 0 to 1, as juce::Colour::fromFloatRGBA makes it. */
    juce::uint8 toByte (float component)
    {
        // Values outside 0..1 clamp, so additive brightening past 1 saturates at 255 instead of
        // wrapping.
        return component <= 0.0f
                   ? 0
                   : (component >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (component * 255.0f));
    }

    void setPixel (juce::PixelRGB& pixel, float red, float green, float blue)
    {
        pixel.setARGB (255, toByte (red), toByte (green), toByte (blue));
    }

    /** component / 255 for every 8-bit value: a division per colour channel and sample saved. */
    const auto unitTable = []
    {
        std::array<float, 256> table{};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = (float) i / 255.0f;
        return table;
    }();

    float unit (juce::uint8 component)
    {
        return unitTable[component];
    }
} // namespace

OverviewRenderer::OverviewRenderer (juce::Image& picture, double zeroRow, double fullScale, double sampleRate,
                                    int samplesPerColumn)
    : pixels (picture, juce::Image::BitmapData::readWrite)
    , centreY (zeroRow)
    , amplitude (fullScale)
    , step (std::max (1, samplesPerColumn))
    , brightnessPerSample ((float) (1200.0 / step))
    , steepStep ((float) (2205.0 / (sampleRate > 0.0 ? sampleRate : 44100.0)))
{
    jassert (picture.getFormat() == juce::Image::RGB);
    inverseSteepStep = 1.0f / steepStep;
    halfSteepStep = steepStep * 0.5f;
    halfInverseSteepStep = inverseSteepStep * 0.5f;
}

int OverviewRenderer::stepFor (int numSamples, int width)
{
    if (width <= 0)
        return 1;

    // E.g. 2646000 samples in 780 columns gives 3392; fewer samples than columns truncates to 0,
    // which is raised to 1.
    return std::max (1, (int) ((double) numSamples / (double) width));
}

void OverviewRenderer::addSample (int index, float sample)
{
    const float change = std::abs (sample - previous);
    // previous is updated before the bounds check, so a skipped sample still sets the reference
    // for the next sample's change.
    previous = sample;

    const int x = index / step;
    // Larger samples go to higher row numbers; with centre 50 and amplitude 45, a sample of 1.0
    // lands in row 95.
    const double y = std::round (sample * amplitude) + centreY; // halves away from zero

    // Also rejects samples that are not numbers.
    if (!(x < pixels.width && y >= 0.0 && y < (double) pixels.height))
        return;

    const float l = std::min (steepStep, change);
    // With steepStep 0.05, a change of 0.01 gives steepness 0.2 (red weight 0.8, blue 0.2) and
    // green 0.1; a change of 0.04 gives steepness 0.8 and green 0.6.
    const float greenWeight = l >= halfSteepStep ? 1.0f - halfInverseSteepStep * l : halfInverseSteepStep * l;
    const float steepness = l * inverseSteepStep;

    auto& pixel = *pixelAt (pixels, x, (int) y);
    setPixel (pixel, unit (pixel.getRed()) + (1.0f - steepness) * brightnessPerSample,
              unit (pixel.getGreen()) + greenWeight * brightnessPerSample,
              unit (pixel.getBlue()) + steepness * brightnessPerSample);
}

void OverviewRenderer::drawGuides (juce::Image& picture, double centreY, double amplitude)
{
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);
    const int rows[] = {(int) centreY, (int) (centreY + amplitude), (int) (centreY - amplitude)};

    const auto insidePicture = [&pixels] (int row) { return row >= 0 && row < pixels.height; };

    for (int x = 0; x < pixels.width; ++x)
    {
        if (insidePicture (rows[0]))
        {
            auto& pixel = *pixelAt (pixels, x, rows[0]);
            // The zero row is averaged with 0.3, so it is pulled toward that level whether it was
            // brighter or darker.
            setPixel (pixel, (unit (pixel.getRed()) + 0.3f) * 0.5f, (unit (pixel.getGreen()) + 0.3f) * 0.5f,
                      (unit (pixel.getBlue()) + 0.3f) * 0.5f);
        }

        for (const int row : {rows[1], rows[2]})
        {
            if (!insidePicture (row))
                continue;

            auto& pixel = *pixelAt (pixels, x, row);
            // The full-scale rows are brightened by 0.2 and clamped.
            setPixel (pixel, unit (pixel.getRed()) + 0.2f, unit (pixel.getGreen()) + 0.2f,
                      unit (pixel.getBlue()) + 0.2f);
        }
    }
}

} // namespace tarnwell

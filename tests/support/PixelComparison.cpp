/*
 * Checks on rendered components: a snapshot is compared pixel by pixel against expected colours,
 * or searched for the bounding box of ink that stands out from a background. Every check measures
 * colour with colourDistance, the largest difference over alpha, red, green and blue.
 */
#include "support/PixelComparison.h"

#include <algorithm>
#include <cstdlib>

namespace tarnwell::test
{

juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // For example (255, 10, 20, 30) against (255, 12, 20, 25) in ARGB order gives 5, from the blue
    // channel.
    return std::max ({std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                      std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue())});
}

bool pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    return colourDistance (image.getPixelAt (x, y), expected) <= tolerance;
}

std::vector<std::string> pixelsDifferingFrom (const juce::Image& image,
                                              const std::function<juce::Colour (int, int)>& expected,
                                              int tolerance)
{
    constexpr size_t mostListed = 5;
    std::vector<std::string> differences;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto wanted = expected (x, y);
            // After five entries the scan still visits every pixel and calls expected for it, but
            // records nothing more; entries come in row-by-row order.
            if (pixelIs (image, x, y, wanted, tolerance) || differences.size() >= mostListed)
                continue;

            // Colours are shown without alpha, so a pixel differing only in alpha prints the same
            // as its expected colour.
            differences.push_back ((juce::String ("(") + juce::String (x) + ", " + juce::String (y) +
                                    ") is " + image.getPixelAt (x, y).toDisplayString (false) +
                                    ", expected " + wanted.toDisplayString (false))
                                       .toStdString());
        }
    }

    return differences;
}

std::optional<juce::Rectangle<int>> inkBounds (const juce::Image& image, juce::Rectangle<int> area,
                                               juce::Colour background, int threshold)
{
    std::optional<juce::Rectangle<int>> bounds;
    const auto clipped = area.getIntersection (image.getBounds());

    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), background) > threshold)
                bounds = bounds ? bounds->getUnion ({x, y, 1, 1}) : juce::Rectangle<int> (x, y, 1, 1);

    return bounds;
}

int nearestDistanceTo (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // 256 lies above any possible distance, so an area wholly outside the image returns 256.
    auto nearest = 256;
    const auto clipped = area.getIntersection (image.getBounds());

    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            nearest = std::min (nearest, colourDistance (image.getPixelAt (x, y), colour));

    return nearest;
}

bool endsInEllipsis (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    const auto text = inkBounds (image, area, background);

    if (!text)
        return false;

    // The last three columns of the ink; they count as dots when their topmost ink lies below the
    // text's centre, e.g. text rows 10 to 29 (centre 20) and a tail starting at row 25.
    const auto lastColumns = text->withLeft (text->getRight() - 3);
    const auto tail = inkBounds (image, lastColumns, background);
    return tail && tail->getY() > text->getCentreY();
}

} // namespace tarnwell::test

/*
 * Drives components and checks their pixels without a window. Synthetic left-button mouse events
 * go straight to a component's handlers, and a rendered snapshot is examined by comparing colours
 * channel by channel. click and drag are built on makeMouseEvent. pixelIs, inkBounds,
 * nearestDistanceTo and endsInEllipsis all measure colour through colourDistance. endsInEllipsis
 * runs inkBounds twice: once over the whole area, then over the last three columns of the ink it
 * found.
 */
#include "controls/ComponentTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace tarnwell::test
{

juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downPosition, int numberOfClicks)
{
    // One timestamp serves as both the event time and the mouse-down time, so no time passes
    // inside a gesture. The component is both event component and originator, so position is in
    // its own coordinates. The last argument marks the event as dragged whenever position differs
    // from downPosition.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), position,
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component,
        now, downPosition, now, numberOfClicks, position != downPosition);
}

void click (juce::Component& component, juce::Point<float> position, int numberOfClicks)
{
    component.mouseDown (makeMouseEvent (component, position, position, numberOfClicks));
    component.mouseUp (makeMouseEvent (component, position, position, numberOfClicks));
}

void drag (juce::Component& component, juce::Point<float> from, std::initializer_list<juce::Point<float>> to)
{
    // Every drag event keeps from as its down position, so the component sees one gesture. With an
    // empty list, last stays at from and the release happens where the press did.
    component.mouseDown (makeMouseEvent (component, from, from));

    auto last = from;
    for (const auto point : to)
    {
        component.mouseDrag (makeMouseEvent (component, point, from));
        last = point;
    }

    component.mouseUp (makeMouseEvent (component, last, from));
}

juce::Image render (juce::Component& component)
{
    // Clipped to the component's local bounds at scale 1, so the image is exactly its width by
    // height and pixel (x, y) matches component coordinates.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // Largest single-channel difference over ARGB. For example, (255, 10, 20, 30) against (255,
    // 13, 20, 60) gives max(0, 3, 0, 30) = 30. The channel bytes are promoted to int before
    // subtracting, so a negative difference is fine before abs.
    return std::max ({std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                      std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue())});
}

bool pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    return colourDistance (image.getPixelAt (x, y), expected) <= tolerance;
}

std::optional<juce::Rectangle<int>> inkBounds (const juce::Image& image, juce::Rectangle<int> area,
                                               juce::Colour background, int threshold)
{
    std::optional<juce::Rectangle<int>> bounds;
    // Parts of area outside the image are ignored; an area wholly outside leaves the loops empty
    // and the result nullopt.
    const auto clipped = area.getIntersection (image.getBounds());

    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), background) > threshold)
                bounds = bounds ? bounds->getUnion ({x, y, 1, 1}) : juce::Rectangle<int> (x, y, 1, 1);

    return bounds;
}

int nearestDistanceTo (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Above the greatest possible distance of 255, so 256 comes back only when the clipped area
    // holds no pixels.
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

    // Keeps the ink's right edge and narrows the box to its last three columns.
    const auto lastColumns = text->withLeft (text->getRight() - 3);
    const auto tail = inkBounds (image, lastColumns, background);
    // Dots sit low, so the tail's top must lie below the middle of the whole ink. A full-height
    // letter stroke at the end would instead start at the text's top.
    return tail && tail->getY() > text->getCentreY();
}

} // namespace tarnwell::test

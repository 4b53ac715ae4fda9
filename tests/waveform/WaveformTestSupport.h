#pragma once

#include "controls/ComponentTestSupport.h"
#include "dsp/Processor.h"
#include "playback/WaitFor.h"
#include "waveform/WaveFormView.h"
#include "waveform/WaveformHost.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell::test
{

/** A left-button event on component at position, for a gesture that began at downPosition. */
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                                      juce::Point<float> downPosition)
{
    return makeMouseEvent (component, position, downPosition);
}

/** The component with its children, as it would appear on screen. */
inline juce::Image snapshotOf (juce::Component& component)
{
    return render (component);
}

inline AudioBufferPtr sharedBuffer (int channels, int length, const std::function<float (int)>& sampleAt)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer->setSample (c, i, sampleAt (i));
    return buffer;
}

/** Whether the red, green and blue of a and b differ by at most tolerance each. */
inline bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Lists the pixels of picture that differ from expected (x, y), at most a few. */
inline std::vector<std::string> pixelsDifferingFrom (const juce::Image& picture,
                                                     const std::function<juce::Colour (int, int)>& expected,
                                                     int tolerance = 0)
{
    std::vector<std::string> differences;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto actual = picture.getPixelAt (x, y);
            const auto wanted = expected (x, y);
            if (coloursNear (actual, wanted, tolerance))
                continue;

            if (differences.size() < 5)
                differences.push_back ((juce::String ("(") + juce::String (x) + ", " + juce::String (y) +
                                        ") is " + actual.toDisplayString (false) + ", expected " +
                                        wanted.toDisplayString (false))
                                           .toStdString());
        }
    }

    return differences;
}

/** The guide lines on black: a dark grey zero line, lighter full-scale lines. */
inline juce::Colour guidesOnBlack (int, int y)
{
    if (y == 50)
        return juce::Colour (38, 38, 38);
    if (y == 5 || y == 95)
        return juce::Colour (51, 51, 51);
    return juce::Colours::black;
}

/** Records what the views and overlays pass on to their screen. */
class FakeWaveformHost final : public WaveformHost
{
public:
    struct Call
    {
        std::string kind;
        WaveFormView* view;
        juce::Point<float> position;
        juce::Point<float> downPosition;
    };

    void waveformMouseDown (WaveFormView& view, const juce::MouseEvent& event) override
    {
        calls.push_back ({"down", &view, event.position, event.mouseDownPosition});
    }

    void waveformMouseMove (WaveFormView& view, const juce::MouseEvent& event) override
    {
        calls.push_back ({"move", &view, event.position, event.mouseDownPosition});
    }

    void selectionDragged (WaveFormView& view, const juce::MouseEvent& event) override
    {
        calls.push_back ({"drag", &view, event.position, event.mouseDownPosition});
    }

    void clearSelection() override { calls.push_back ({"clear", nullptr, {}, {}}); }

    std::vector<Call> calls;
};

} // namespace tarnwell::test

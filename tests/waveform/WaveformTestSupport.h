/*
 * Shared helpers for the waveform tests. They build buffers filled from a function of the sample
 * index and give the expected colour of each guide pixel on black. A host records every call a
 * view or overlay makes on it, with its kind, view and positions.
 */
#pragma once

#include "common/AudioBufferPtr.h"
#include "support/MouseEvents.h"
#include "support/PixelComparison.h"
#include "support/WaitFor.h"
#include "waveform/WaveFormView.h"
#include "waveform/WaveformHost.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwell::test
{

inline AudioBufferPtr sharedBuffer (int channels, int length, const std::function<float (int)>& sampleAt)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    // Every channel gets the same value, sampleAt(i), at index i.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer->setSample (c, i, sampleAt (i));
    return buffer;
}

/** The guide lines on black: a dark grey zero line, lighter full-scale lines. */
inline juce::Colour guidesOnBlack (int, int y)
{
    if (y == 50)
        return juce::Colour (38, 38, 38);
    // Rows 5 and 95 are the full-scale lines of the 100-row pictures the tests use.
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

    // Clearing has no view argument, so its call records a null view and default points.
    void clearSelection() override { calls.push_back ({"clear", nullptr, {}, {}}); }

    std::vector<Call> calls;
};

} // namespace tarnwell::test

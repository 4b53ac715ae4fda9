/*
 * Holds a selection as two ordered fractions of the component's width. Paint fills the part
 * outside them with one colour and the part inside with another. Any press on the overlay is
 * reported to the host as a request to clear, when a host is set.
 */
#include "waveform/SelectionComponent.h"

#include "common/DiagnosticLog.h"

#include <algorithm>

namespace tarnwell
{

SelectionComponent::SelectionComponent (WaveformHost* waveformHost)
    : host (waveformHost)
{
}

void SelectionComponent::setSelection (double a, double b)
{
    rangeStart = std::min (a, b);
    rangeEnd = std::max (a, b);
    DiagnosticLog::line (rangeStart, " : ", rangeEnd);
    setVisible (true);
    repaint();
}

void SelectionComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The fractions are scaled by the current width, so the range follows a resize; e.g. 0.25 on
    // 780 pixels starts at x 195.
    const auto startX = (float) (rangeStart * w);
    const auto endX = (float) (rangeEnd * w);

    g.setColour (outsideColour);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, startX, h));
    g.fillRect (juce::Rectangle<float> (endX, 0.0f, w - endX, h));

    g.setColour (insideColour);
    g.fillRect (juce::Rectangle<float> (startX, 0.0f, endX - startX, h));
}

void SelectionComponent::mouseDown (const juce::MouseEvent&)
{
    DiagnosticLog::line ("undo selection");

    if (host != nullptr)
        host->clearSelection();
}

} // namespace tarnwell

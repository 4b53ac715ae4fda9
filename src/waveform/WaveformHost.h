#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

class WaveFormView;

/** What the waveform views and their selection overlays need from the screen
    they sit on: the views pass their mouse events on, the screen turns them into
    seeking and selecting. Message thread. */
class WaveformHost
{
public:
    virtual ~WaveformHost() = default;

    /** A press on view; event positions are relative to the view. */
    virtual void waveformMouseDown (WaveFormView& view, const juce::MouseEvent& event) = 0;

    /** The mouse moved over view without a button held. */
    virtual void waveformMouseMove (WaveFormView& view, const juce::MouseEvent& event) = 0;

    /** A drag that started on view; event positions are relative to the view. */
    virtual void selectionDragged (WaveFormView& view, const juce::MouseEvent& event) = 0;

    /** A press on a shown selection overlay: stop looping, process the whole track
        next, and hide the overlays of both views. */
    virtual void clearSelection() = 0;
};

} // namespace tarnwell

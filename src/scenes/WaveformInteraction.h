#pragma once

#include "engine/Processor.h"
#include "playback/PlayerComponent.h"
#include "waveform/WaveFormView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** Turns presses and drags on the source and processed waveform views into the
    player's position, version (A or B) and loop range and the next job's range,
    and keeps the views' playheads and highlight in step with the player. The
    screen that owns the views and the player passes their events on. Message
    thread only. */
class WaveformInteraction final
{
public:
    /** player and both views outlive the object. */
    WaveformInteraction (PlayerComponent& player, WaveFormView& sourceView, WaveFormView& processedView);

    /** Set once, before use. */
    void setProcessor (Processor* newProcessor) { processor = newProcessor; }

    /** Brings the view of the version being played to full opacity, the other to half. */
    void updateHighlight();

    /** A press on view: seeks to the pressed point and plays that view's version. */
    void mouseDown (WaveFormView& view, const juce::MouseEvent& event);

    /** A drag on either view selects the dragged range on both, for looping and for
        the next job; a paused playhead outside the range moves to its start. */
    void selectionDragged (const juce::MouseEvent& event);

    /** Stops looping, processes the whole track next and hides both selections. */
    void clearSelection();

    /** Moves both playheads to the player's position. */
    void showPlayPosition();

    /** Whether a dragged selection holds, so that the next job processes only it. */
    bool isSelectionActive() const { return selectionActive; }

private:
    void playVersionOf (WaveFormView& view);
    void movePlayheads (int x);
    int playheadX() const;

    PlayerComponent& player;
    WaveFormView& sourceView;
    WaveFormView& processedView;
    Processor* processor = nullptr;
    bool selectionActive = false;

    JUCE_DECLARE_NON_COPYABLE (WaveformInteraction)
};

} // namespace tarnwell

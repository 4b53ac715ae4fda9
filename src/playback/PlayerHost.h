#pragma once

#include "controls/FeedbackCorner.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** What the player panel needs from the screen it sits on. Message thread. */
class PlayerHost
{
public:
    virtual ~PlayerHost() = default;

    /** Shows a short value text, such as the volume, in a corner of the screen. */
    virtual void showFeedback (const juce::String& text, FeedbackCorner corner) = 0;

    /** The played version changed between A and B: bring its waveform to the front. */
    virtual void updateWaveformHighlight() = 0;
};

} // namespace tarnwell

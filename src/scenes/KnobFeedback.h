#pragma once

#include "controls/FeedbackCorner.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The value text a turned main knob shows, and the corner it appears in. */
struct KnobFeedback
{
    juce::String text;
    FeedbackCorner corner;
};

/** The feedback of main knob parameterIndex at position v (0..1). The texts
    describe the knob, not the processing; the left-hand knobs report at the top
    right and the right-hand ones at the top left, away from the hand turning them. */
KnobFeedback knobFeedback (int parameterIndex, float v);

} // namespace tarnwell

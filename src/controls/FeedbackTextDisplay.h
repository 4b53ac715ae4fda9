#pragma once

#include "controls/FeedbackCorner.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** Where a screen shows the short value text of a control being turned. The main
    scene's feedback display is the one the application uses. */
class FeedbackTextDisplay
{
public:
    virtual ~FeedbackTextDisplay() = default;

    virtual void showText (const juce::String& text, FeedbackCorner corner) = 0;
};

} // namespace tarnwell

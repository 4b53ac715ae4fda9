#pragma once

#include "playback/PlayerHost.h"

#include <utility>
#include <vector>

namespace tarnwell::test
{

/** Records what the player panel asks of its screen. */
class FakePlayerHost final : public PlayerHost
{
public:
    void showFeedback (const juce::String& text, FeedbackCorner corner) override
    {
        feedback.emplace_back (text, corner);
    }

    void updateWaveformHighlight() override { ++highlightUpdates; }

    std::vector<std::pair<juce::String, FeedbackCorner>> feedback;
    int highlightUpdates = 0;
};

} // namespace tarnwell::test

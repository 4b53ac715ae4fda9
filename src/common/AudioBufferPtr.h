#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace tarnwell
{

/** Audio is handed between threads as shared, immutable-once-published buffers:
    whoever still reads a buffer that a job replaces keeps it alive. */
using AudioBufferPtr = std::shared_ptr<juce::AudioBuffer<float>>;

} // namespace tarnwell

#pragma once

#include "passes/JobProgress.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwell
{

/** Identifies a source by its decoded samples, whatever its container, name or
    tags: SHA-256 (Nettle) of the samples as interleaved little-endian IEEE
    32-bit floats, frame by frame, channel 0 first. */
class SourceFingerprint final
{
public:
    /** The digest as 64 lowercase hex digits. Between pieces it throws
        JobCancelled when progress is asked to stop, and calls hashed, when
        given, with the share of the samples hashed so far. Any thread. */
    static juce::String of (const juce::AudioBuffer<float>& samples, const JobProgress& progress,
                            const std::function<void (float)>& hashed = {});
};

} // namespace tarnwell

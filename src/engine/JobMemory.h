#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The memory a load or a processing job of the application needs, from the
    measured bytes per sample of the source (see docs/performance.md), and
    whether the system has it: a job that would not fit would push the machine
    into swap or be killed before it could report anything, so it is refused
    before it starts, with what it needs, what there is, and the way out
    (tarnwell-master masters any length in bounded memory). */
class JobMemory final
{
public:
    /** Peak bytes a load adds per sample of the source (channels x frames):
        the source as floats (measured 4.01 to 4.02). */
    static constexpr double loadBytesPerSample = 4.1;

    /** Peak bytes a processing job adds per sample of the source to the loaded
        source: the chain's working buffers, its output, and B from the output
        stage (measured 24.01 to 24.05). */
    static constexpr double processingBytesPerSample = 24.5;

    /** Bytes a processed result holds per sample of the source: the chain's
        output and B (measured 8.02 to 8.06). A processing job keeps them until
        its own result replaces them, so they are freed only when the user
        drops the result first. */
    static constexpr double resultBytesPerSample = 8.0;

    /** Bytes a reference track holds per sample of its own, as floats. */
    static constexpr double referenceBytesPerSample = 4.0;

    static juce::int64 forLoad (juce::int64 samples);

    /** For a job over samples of source, with a reference of referenceSamples
        held (0 without one); less the previous result's bytes when it is dropped first. */
    static juce::int64 forProcessing (juce::int64 samples, juce::int64 referenceSamples, bool dropsResult);

    /** Why loading file should not start: too long to read at all, or more
        memory than the system has available. Result::ok() otherwise, and when
        its header cannot be read (the load says why). */
    static juce::Result checkLoad (const juce::File& file);

    /** Why a processing job needing needed bytes should not start. */
    static juce::Result checkProcessing (juce::int64 needed);

    /** The question put when a processing job needing neededKeeping bytes beside
        the previous result would not fit, but would once that result is dropped. */
    static juce::String dropResultQuestion (juce::int64 neededKeeping);

    /** The title of the box that says so. */
    static juce::String title() { return "Not enough memory"; }

private:
    static juce::Result check (juce::int64 needed, const juce::String& job);
};

} // namespace tarnwell

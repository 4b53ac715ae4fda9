#pragma once

#include "chain/MasteringSettings.h"
#include "passes/JobProgress.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tarnwell
{

/** What the stages of one processing job share: the source and the result, the
    range they work on, the derived settings and the working buffers. */
struct MasteringContext
{
    JobProgress& progress;
    const juce::AudioBuffer<float>& source;
    juce::AudioBuffer<float>& output;
    double sampleRate;
    MasteringSettings settings;

    int numSamples;  // N, the source's length
    int numChannels; // Nch
    int start;       // F: the range is start <= i < end
    int end;         // G

    // Each numChannels x (numSamples + K), all zeros when created.
    juce::AudioBuffer<float> normalisedInput;
    juce::AudioBuffer<float> bassBand;
    juce::AudioBuffer<float> midBand;
    juce::AudioBuffer<float> highBand;

    /** The buffer's channels for writing. Taken on the processing thread before a
        stage's channels run on two threads: asking the buffer for a write pointer
        writes to the buffer object itself. */
    static std::vector<float*> writePointers (juce::AudioBuffer<float>& buffer)
    {
        std::vector<float*> pointers;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            pointers.push_back (buffer.getWritePointer (ch));
        return pointers;
    }
};

} // namespace tarnwell

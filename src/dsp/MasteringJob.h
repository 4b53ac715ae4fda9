#pragma once

#include "dsp/JobProgress.h"
#include "dsp/MasteringParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnwell
{

/** What one processing job works on, captured when it starts. */
struct MasteringInput
{
    const juce::AudioBuffer<float>& source;
    double sampleRate = 44100.0;
    bool selectionOnly = false;
    double selectionStart = 0.0;
    double selectionEnd = 0.0;
    ParameterValues parameters {};
};

/** The fixed mastering chain of one processing job: range, parameter mapping,
    working buffers, the fourteen stages and the output copy. */
class MasteringJob final
{
public:
    MasteringJob (const MasteringInput& input, JobProgress& progress);

    /** Runs the chain into output, which has the source's shape and is all zeros.
        Returns an empty text on success, else why the job could not run (output
        then stays silent). Processing thread. */
    juce::String run (juce::AudioBuffer<float>& output);

private:
    const MasteringInput& input;
    JobProgress& progress;
};

} // namespace tarnwell

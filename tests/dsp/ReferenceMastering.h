#pragma once

#include "common/MasteringParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnwell::test
{

/** The mastering chain of a one- or two-channel source written out plainly, one
    sample at a time, with the reference FIR (doSample) for the band split: the
    output the processing job must match bit for bit. start and end give the range. */
juce::AudioBuffer<float> masterPlainly (const juce::AudioBuffer<float>& source, double sampleRate, int start,
                                        int end, const ParameterValues& positions);

} // namespace tarnwell::test

#pragma once

#include "common/MasteringParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnwell::test
{

/** The mastering chain of a one- or two-channel source written out plainly, one
    sample at a time, with the reference FIR (doSample) for the band split: the
    output the processing job must match bit for bit. start and end give the range.

    It builds on the production FirFilter (its doSample), Biquad, LookAheadCompressor
    and LookAheadLimiter rather than copies of them: their arithmetic is the
    definition of the chain's bits, and a second copy would only restate it. What
    this reference checks is everything around them: the order of the stages, the
    fast band split, the passes over channels, ranges and threads. A fault inside
    one of the four is therefore invisible here; their own tests (FirFilterTests,
    DynamicsTests) hold each of them to its arithmetic sample by sample. */
juce::AudioBuffer<float> masterPlainly (const juce::AudioBuffer<float>& source, double sampleRate, int start,
                                        int end, const ParameterValues& positions);

} // namespace tarnwell::test

#pragma once

#include "chain/MasteringContext.h"
#include "common/MasteringParameters.h"
#include "passes/JobProgress.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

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
    ParameterValues parameters{};

    /** When the source is an excerpt of a longer track: the track's cull value,
        so that the excerpt is normalised as the track is (ASSIST's trials). The
        level histogram is then neither scanned nor counted as a stage. */
    std::optional<float> cullValue;
};

/** The fixed mastering chain of one processing job: range, parameter mapping,
    working buffers, the fourteen stages and the output copy.

    Sources of any channel count are processed, every channel with its own
    filters and dynamics units; the stereo bass focus runs for two channels only.
    Sample rates below minimumSampleRate are refused: there the first band of the
    split or the bass focus filter could not be built. */
class MasteringJob final
{
public:
    MasteringJob (const MasteringInput& input, JobProgress& progress);

    /** Runs the chain into output, which has the source's shape and is all zeros.
        Returns an empty text on success, else why the job could not run (output
        then stays silent). Processing thread. */
    juce::String run (juce::AudioBuffer<float>& output);

    static constexpr double minimumSampleRate = 1000.0;

    /** The first sample of the range: the truncation of fraction x N, within 0 to N. */
    static int rangeIndex (double fraction, int numSamples);

    /** The samples a job works on: the selection, given as fractions of the track,
        or the whole track when selectionOnly is false. Never ends before it starts. */
    static juce::Range<int> workedRange (bool selectionOnly, double selectionStart, double selectionEnd,
                                         int numSamples);

private:
    juce::String checkInput (const juce::AudioBuffer<float>& output, int taps) const;
    void runStages (MasteringContext& context);
    static void copyBandsToOutput (MasteringContext& context);

    const MasteringInput& input;
    JobProgress& progress;
};

} // namespace tarnwell

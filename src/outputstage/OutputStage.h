#pragma once

#include "common/OutputSettings.h"
#include "outputstage/OutputReport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tarnwell
{

/** The step between the mastering chain and the file: sample-rate conversion,
    loudness target and true-peak ceiling, in that order, so that every file
    Tarnwell writes is deliverable. Quantisation follows when the file is
    written (AudioFileExport), since it depends on the word length.

    With the ceiling off, no target and the source's rate it is the identity:
    the result holds the processed samples exactly. It never touches the
    processed buffer it is given, and may run on any thread; like the job's
    passes, its detector and its loudness meter share their work with one
    helper thread. */
class OutputStage final
{
public:
    struct Result
    {
        /** The deliverable as float samples at report.sampleRate. */
        juce::AudioBuffer<float> audio;
        OutputReport report;

        /** Empty when it worked; else why not ("cancelled" when asked to stop). */
        juce::String error;

        bool failed() const { return error.isNotEmpty(); }
    };

    /** Runs the stage over processed at sampleRate. cancel, when given and set,
        stops it at the next block with the error "cancelled"; progress, when
        given, moves from 0 to 1. */
    static Result run (const juce::AudioBuffer<float>& processed, double sampleRate,
                       const OutputSettings& settings, const std::atomic<bool>* cancel = nullptr,
                       std::atomic<float>* progress = nullptr);

    /** As run, for a caller that needs processed no more: where no rate
        conversion is asked, the stage works in processed's own samples, which
        become the result's, rather than in a copy. */
    static Result run (juce::AudioBuffer<float>&& processed, double sampleRate,
                       const OutputSettings& settings, const std::atomic<bool>* cancel = nullptr,
                       std::atomic<float>* progress = nullptr);

private:
    /** The ceiling and the target over audio, at the output rate already. */
    static Result finish (juce::AudioBuffer<float> audio, Result result, const OutputSettings& settings,
                          const std::atomic<bool>* cancel, std::atomic<float>* progress);
};

} // namespace tarnwell

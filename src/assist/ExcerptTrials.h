#pragma once

#include "common/MasteringParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>
#include <vector>

namespace tarnwell
{

/** Runs the real mastering chain on a few representative excerpts of a track
    instead of the whole of it: in each third of the range the loudest few
    seconds, each with a second before it for the dynamics to settle, and each
    normalised with the whole track's cull value as the real job normalises
    it. A short range is its own single excerpt, the real job's work exactly.

    The trials write no diagnostic lines. */
class ExcerptTrials final
{
public:
    static constexpr double excerptSeconds = 4.0;
    static constexpr double leadSeconds = 1.0;
    static constexpr double tailSeconds = 0.25;
    static constexpr int excerptCount = 3;

    /** The range start <= i < end of source, which must outlive the trials. */
    ExcerptTrials (const juce::AudioBuffer<float>& source, double sampleRate, int start, int end);

    struct Outcome
    {
        /** Loudness of the chain's output over the excerpts minus that of the
            source over them, as one programme each: what the chain does to the
            track's loudness. */
        double loudnessShiftDb = 0.0;

        /** The highest true peak of the chain's output over the excerpts. */
        double truePeakDbtp = 0.0;

        /** The integrated loudness of the chain's output over the excerpts, as
            one programme. */
        double excerptsLufs = 0.0;

        /** The chain's output over the measured part of each excerpt, one after
            the other with a short silence between, for the output stage to try. */
        juce::AudioBuffer<float> output;
    };

    /** One run of the chain at positions. Nothing when cancelled, or when the
        chain or the meter refuse the audio. */
    std::optional<Outcome> run (const ParameterValues& positions, const std::atomic<bool>* cancel) const;

private:
    struct Excerpt
    {
        juce::AudioBuffer<float> audio;
        int measuredStart;
        int measuredEnd;
    };

    void pick (const juce::AudioBuffer<float>& source, int start, int end);

    double sampleRate;
    float cullValue;
    std::vector<Excerpt> excerpts;
    std::optional<double> sourceLufs;
};

} // namespace tarnwell

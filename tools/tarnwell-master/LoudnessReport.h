#pragma once

#include "AnalysisReport.h"
#include "AssistReport.h"
#include "audiofiles/EncodedMaster.h"
#include "outputstage/LoudnessMeasurement.h"
#include "outputstage/OutputReport.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** The figures --report prints: loudness and peaks of the source and of the
    written result, what the output stage did (ceiling, target, gain
    reduction), and how long the processing job took. */
class LoudnessReport final
{
public:
    std::optional<LoudnessFigures> source;
    std::optional<LoudnessFigures> result;
    std::optional<OutputReport> output;

    /** For an MP3 master: the decoded file's true peak and loudness, the
        headroom the encoding took, the rounds encoded, and whether the ceiling held. */
    std::optional<EncodedMaster::Outcome> encoded;

    /** With --reference: the analyses of source, result and reference. */
    std::optional<AnalysisReport> analysis;

    /** With --assist: the positions chosen. */
    std::optional<AssistReport> assist;

    /** What the run found wrong but worked around (an INPUT shorter than its
        header says), one sentence each; in the JSON only when there are any. */
    juce::StringArray warnings;

    /** Length of the track, which the real-time factor is measured against. */
    double durationSeconds = 0.0;
    double processingSeconds = 0.0;

    /** Processing time over the track's duration: below 1 is faster than real time. */
    double realTimeFactor() const;

    /** A small table for people, one figure per line. */
    juce::String toTable() const;

    /** The same figures as one JSON object; figures that do not exist (the
        loudness of silence) are null. */
    juce::String toJson() const;

    /** That object, for a larger document. */
    juce::var asJsonObject() const;
};

} // namespace tarnwell

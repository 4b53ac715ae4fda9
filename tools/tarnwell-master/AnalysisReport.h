#pragma once

#include "analysis/TrackAnalysis.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** What --reference adds to the report: the tonal balance, loudness,
    peak-to-loudness ratio and stereo width of the source (over the processed
    range), the written result and the reference, and the tonal distances of
    source and result to the reference. */
class AnalysisReport final
{
public:
    std::optional<TrackAnalysis> source;
    std::optional<TrackAnalysis> result;
    std::optional<TrackAnalysis> reference;

    /** Rows for people: the balance band by band, the ratios and the distances. */
    juce::String toTable() const;

    /** The same as one JSON object; what does not exist (a band above a file's
        Nyquist frequency, the loudness of silence) is null. */
    juce::var toVar() const;
};

} // namespace tarnwell

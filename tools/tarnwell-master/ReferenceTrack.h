#pragma once

#include "analysis/TrackAnalysis.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** The song given with --reference: read whole once, at its own rate and
    channels, and analysed; it is never processed or written. */
class ReferenceTrack final
{
public:
    /** Reads and analyses the file argument names. Fails, with the one line that
        says why, when it cannot be read as an INPUT could not be. */
    juce::Result load (const juce::String& argument);

    const TrackAnalysis& getAnalysis() const { return *analysis; }

    /** Whether outputArgument names the reference's file. */
    bool isNamedBy (const juce::String& outputArgument) const;

private:
    juce::File file;
    std::optional<TrackAnalysis> analysis;
};

} // namespace tarnwell

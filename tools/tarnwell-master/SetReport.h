#pragma once

#include "LoudnessReport.h"
#include "common/LoudnessTarget.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tarnwell
{

/** What --report and --json print for a set: each file's report as the
    one-file form prints it, with its INPUT and OUTPUT, and the album's figures. */
class SetReport final
{
public:
    struct File
    {
        juce::String input;
        juce::String output;
        /** Why the file has no master; empty when it was written. */
        juce::String error;
        /** The mix's integrated loudness, in album mode. */
        std::optional<double> mixLufs;
        LoudnessReport report;
        /** Whether the file could not be mastered as asked at all (an MP3 of
            more channels than it holds), found before its work. */
        bool refused = false;
    };

    struct Album
    {
        LoudnessTarget target;
        /** The mixes' integrated loudness as one programme; nothing when none could be measured. */
        std::optional<double> mixLufs;
    };

    std::vector<File> files;
    std::optional<Album> album;

    /** {"files": [...], "album": {...} or null}. */
    juce::String toJson() const;

    /** Each file's table under its names, then the album's lines. */
    juce::String toTable() const;
};

} // namespace tarnwell

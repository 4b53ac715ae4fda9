#pragma once

#include "CommandLineOptions.h"
#include "TrackMaster.h"

#include <optional>

namespace tarnwell
{

/** tarnwell-master --rebuild MASTER SOURCE OUTPUT: reads the recipe MASTER
    carries and turns it into the one-file run that makes the master again from
    SOURCE: the recipe's positions, selection and output settings, its preset
    named, and the recipe itself written into OUTPUT. */
class RebuildMaster final
{
public:
    explicit RebuildMaster (const CommandLineOptions& options);

    /** Reads and checks; returns the exit status when the rebuild is refused,
        having printed why, or nothing when it can go ahead. A difference of
        software versions only warns. */
    std::optional<int> prepare();

    /** The one-file run: SOURCE to OUTPUT with the recipe's settings. After prepare. */
    const CommandLineOptions& jobOptions() const { return job; }
    const TrackMaster::Rebuild& plan() const { return rebuild; }

private:
    const CommandLineOptions& options;
    CommandLineOptions job;
    TrackMaster::Rebuild rebuild;
};

} // namespace tarnwell

#pragma once

#include "CommandLineOptions.h"
#include "ExitStatus.h"
#include "ReferenceTrack.h"
#include "TrackMaster.h"
#include "common/MasteringParameters.h"
#include "presets/PresetLibrary.h"

#include <optional>

namespace tarnwell
{

/** One run of tarnwell-master: reads the presets like the application, stores
    the mastering parameters the run asks for, and masters the one INPUT into
    OUTPUT, or the set of INPUTs into their folder (SetMaster); or reads a
    master's recipe (RecipeCommand) or makes the master again from it
    (RebuildMaster). */
class BatchMaster final
{
public:
    explicit BatchMaster (const CommandLineOptions& options);

    /** Returns the process's exit status; every failure has printed its one line. */
    int run();

private:
    int listPresets();
    const Preset* choosePreset() const;
    ParameterValues parametersFrom (const Preset* chosen) const;
    int rebuildMaster();
    int masterOneFile (const CommandLineOptions& job, const juce::String& presetName,
                       const TrackMaster::Rebuild* rebuild);
    std::optional<int> loadReference();
    static int fail (ExitStatus status, const juce::String& message);

    const CommandLineOptions& options;
    PresetLibrary presets;
    std::optional<ReferenceTrack> reference;
};

} // namespace tarnwell

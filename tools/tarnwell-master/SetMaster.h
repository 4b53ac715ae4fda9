#pragma once

#include "CommandLineOptions.h"
#include "ReferenceTrack.h"
#include "SetReport.h"

#include <functional>

namespace tarnwell
{

class SetProgress;

/** The set form of a run: every INPUT mastered with the same settings into the
    output folder, several at once within the --jobs budget; with --album the
    mixes are measured first, as one programme, and each track gets its share of
    the target. A failing file is reported and the others go on. */
class SetMaster final
{
public:
    /** presetName: the preset the positions started from, which every master's recipe names;
        reference, when given, is compared with and aimed at by every file. */
    SetMaster (const CommandLineOptions& options, const juce::String& presetName,
               const ReferenceTrack* reference);

    /** Returns the process's exit status: 2 when the set is refused before any
        work, 1 when any file failed, else 0. */
    int run();

    /** Files mastered at once for a budget of jobs threads. */
    static int filesInFlight (int jobs);

private:
    juce::Result prepareFolder() const;
    juce::Result checkReference() const;
    juce::Result checkMp3() const;
    void measureAlbum (SetProgress& progress);
    void masterFiles (SetProgress& progress);
    void finish (int index, SetProgress& progress);
    void forEachFile (int inFlight, const std::function<void (int)>& work) const;

    const CommandLineOptions& options;
    const juce::String presetName;
    const ReferenceTrack* reference;
    juce::StringArray outputs;
    SetReport report;
    std::vector<OutputSettings> settings;
};

} // namespace tarnwell

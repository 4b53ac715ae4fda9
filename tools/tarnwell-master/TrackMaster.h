#pragma once

#include "CommandLineOptions.h"
#include "LoudnessReport.h"
#include "ReferenceTrack.h"
#include "RunProgress.h"
#include "TrackMemoryPlan.h"
#include "audiofiles/Recipe.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

class Processor;

/** Masters one INPUT into one file: checks both, loads the input, runs the
    processing job with the mastering parameters stored for the run, the output
    stage and the export (or the rounds of an MP3 master, EncodedMaster), and
    measures what --report prints. It holds the track's audio only while it
    works, so that several can run side by side, each on its own thread.

    TARNWELL_ENCODING_ROUNDS (1 or 2), read here only, lets the tests give an
    MP3 master fewer rounds than it needs. */
class TrackMaster final
{
public:
    /** Told when the file's run starts, before its load, and when it ends,
        written or not, on the mastering thread; the run's progress lives until
        runEnded returns. */
    class Watcher
    {
    public:
        virtual ~Watcher() = default;
        virtual void runStarted (const RunProgress&) {}
        virtual void runEnded() {}
    };

    struct Outcome
    {
        /** Empty when the master was written; else the one line that says why not. */
        juce::String error;
        /** A line the run prints although the master was written, or empty. */
        juce::String note;
        LoudnessReport report;

        /** Whether the master cannot be made as asked at all (the exit status of
            wrong arguments), found before any work. */
        bool refused = false;

        bool failed() const { return error.isNotEmpty(); }
    };

    /** A master made again: the recipe it carries, which OUTPUT carries too, and
        whether a source with other samples is taken (then named in OUTPUT's recipe). */
    struct Rebuild
    {
        Recipe recipe;
        bool ignoreSourceHash = false;
    };

    /** output decides the deliverable (an album track brings its own target);
        presetName is the preset the positions started from, for the recipe;
        reference, when given, is compared with and aimed at. */
    TrackMaster (const CommandLineOptions& options, const OutputSettings& output,
                 const juce::String& presetName, const Rebuild* rebuild = nullptr,
                 const ReferenceTrack* reference = nullptr);

    /** Checks INPUT as master does, with its messages; file is what it names. */
    static juce::Result findInput (const juce::String& argument, juce::File& file);

    /** Why an INPUT, as reader gives it, cannot become the MP3 master options
        ask for with output's settings (named outputArgument in the message);
        Result::ok() when it can, or when no MP3 is asked for. */
    static juce::Result checkMp3 (const CommandLineOptions& options, const OutputSettings& output,
                                  const juce::AudioFormatReader& reader, const juce::String& outputArgument);

    /** inputArgument and outputArgument are the paths as the messages name them. */
    Outcome master (const juce::String& inputArgument, const juce::String& outputArgument,
                    Watcher& watcher) const;

private:
    /** findInput but for its length, which master checks with its one reader. */
    static juce::Result findInputFile (const juce::String& argument, juce::File& file);

    /** Everything master checks before any work, from one reader of INPUT
        that is closed again before the load; memory is where the track's
        buffers will live. */
    juce::Result checkBeforeWork (const juce::String& inputArgument, const juce::File& inputFile,
                                  const juce::String& outputArgument, const juce::File& outputFile,
                                  TrackMemoryPlan::Choice& memory, bool& refused) const;

    /** Writes the processor's result to outputFile through the output stage:
        as a PCM file with its recipe, or as an MP3 master encoded in rounds. */
    juce::Result writeMaster (Processor& processor, const OutputSettings& settings,
                              const juce::File& outputFile, RunProgress& run, Outcome& outcome) const;

    /** Where the track's buffers will live, from the length of INPUT as reader
        gives it (null when no load job can use the file: the load says why). */
    TrackMemoryPlan::Choice planMemory (const juce::AudioFormatReader* reader, const juce::File& inputFile,
                                        const juce::File& outputFile) const;

    /** master, once both files are known and the track's memory is chosen. */
    void masterIn (const juce::String& inputArgument, const juce::File& inputFile,
                   const juce::String& outputArgument, const juce::File& outputFile, Watcher& watcher,
                   Outcome& outcome) const;

    juce::Result checkSource (const Processor& processor, const juce::String& inputArgument,
                              juce::String& note) const;
    Recipe recipeToWrite (const Processor& processor, const OutputSettings& settings) const;

    /** ASSIST's positions for the loaded track, set as the processor's job
        positions; the target it aimed at becomes the deliverable's. */
    juce::Result assist (Processor& processor, OutputSettings& settings, Outcome& outcome,
                         RunProgress& run) const;

    /** What --report measures after the write: the source, and the written
        file read back. */
    void measure (const Processor& processor, const juce::File& outputFile, const OutputSettings& settings,
                  RunProgress& run, Outcome& outcome) const;

    /** The analyses --reference adds to the report. */
    AnalysisReport analyse (const Processor& processor, const juce::AudioBuffer<float>& written,
                            double writtenRate, const std::optional<TrackAnalysis>& source) const;

    const CommandLineOptions& options;
    const OutputSettings output;
    const juce::String presetName;
    const Rebuild* rebuild;
    const ReferenceTrack* reference;
};

} // namespace tarnwell

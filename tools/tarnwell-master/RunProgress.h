#pragma once

#include "common/SharedSlot.h"
#include "passes/JobProgress.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

namespace tarnwell
{

/** The progress of mastering one file, from its load to the written file (and,
    with --report, the file read back): one total from 0 to 1 over the run's
    phases, each weighed by the passes it makes over the track, and the text of
    the phase under way. The mastering thread moves it; one display thread at a
    time reads it. */
class RunProgress final
{
public:
    enum class Phase
    {
        loading,
        assisting,
        processing,
        outputStage,
        writing,
        readingBack
    };

    static constexpr int phaseCount = 6;

    /** What a run goes through: ASSIST's search only when asked, the read-back
        only for the report; outputName is the written file's name. */
    struct Plan
    {
        bool assists = false;
        bool readsBack = false;
        juce::String outputName;
    };

    explicit RunProgress (Plan plan);

    /** Passes over the track a phase makes, its share of the total; a phase
        not in the plan has none. The processing job makes about twenty;
        ASSIST's search runs the chain over trials of it, and takes the share the
        application's bar gives it. */
    int weightOf (Phase phase) const;

    /** Starts phase, which follows fraction (phase) from then on, and names it
        (onPhaseText). Phases start in order. Mastering thread. */
    void begin (Phase phase);

    /** Starts the processing phase, which follows job's total and stage texts
        until the next phase begins; job lives until then. Mastering thread. */
    void beginProcessing (const JobProgress& job);

    /** Where the work of phase reports how far it is, from 0 to 1. */
    std::atomic<float>& fraction (Phase phase) { return fractions[(size_t) phase]; }

    /** The file is written (and read back): the total is 1. Mastering thread. */
    void finish();

    /** The share of the run done: only ever moves forward, and stays below 1
        until finish(). Any thread. */
    float getTotal() const;

    /** What is under way: "Loading", "Assisting", the processing job's stage
        text ("Processing" until it names one), "Output stage", "Writing NAME"
        or "Reading back". Any thread. */
    juce::String getText() const;

    /** Told the text of each phase but processing as it begins (the processing
        job names its own passes), on the mastering thread. Set before the run. */
    std::function<void (const juce::String&)> onPhaseText;

private:
    juce::String textOf (Phase phase) const;
    float rawTotal() const;

    const Plan plan;
    std::array<std::atomic<float>, phaseCount> fractions{};
    std::atomic<int> current{0};
    std::atomic<bool> finished{false};
    std::atomic<const JobProgress*> job{nullptr};
    SharedSlot<const juce::String> text;
    mutable std::atomic<float> shown{0.0f};
};

} // namespace tarnwell

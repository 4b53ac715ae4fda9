#pragma once

#include "RunProgress.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell
{

/** Standard error while a set is mastered: on a terminal, one line per file
    in flight ("running" with the bar of its run and the run's phase, as the
    one-file form shows them) and a last line with the set's
    total, redrawn in place; above them one line per finished file ("done" or
    "failed") and any other line written meanwhile. When hidden, only the other
    lines are written. All of it may be called from any thread. */
class SetProgress final
{
public:
    SetProgress (bool visible, juce::StringArray fileNames);
    ~SetProgress();

    /** File index is being measured (album mode), before its mastering. */
    void measuring (int index);

    /** File index is being mastered; its line follows run, which lives until ended (index). */
    void mastering (int index, const RunProgress& run);

    /** File index's run is over; its line keeps the run's last figures until finished (index). */
    void ended (int index);

    /** File index is done or failed; note, if any, follows its name. */
    void finished (int index, bool failed, const juce::String& note);

    /** One line above the display. */
    void writeLine (const std::string& text);

    /** Stops redrawing and erases the display. */
    void stop();

private:
    enum class State
    {
        waiting,
        measuring,
        mastering,
        ended,
        finished
    };

    struct File
    {
        juce::String name;
        State state = State::waiting;
        const RunProgress* run = nullptr;
        /** The run's figures when it ended. */
        float total = 0.0f;
        juce::String text;
    };

    void redrawUntilStopped();
    std::vector<std::string> render() const;
    void draw();
    void erase();
    void setState (int index, State state, const RunProgress* run);

    const bool visible;
    std::vector<File> files;
    int finishedCount = 0;
    int failedCount = 0;

    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    int shownLines = 0;
    std::thread redrawer;
};

} // namespace tarnwell

#pragma once

#include "passes/JobProgress.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell
{

/** Standard error while a set is mastered: on a terminal, one line per file
    in flight ("running" with its bar and stage) and a last line with the set's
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

    /** File index is being read. */
    void loading (int index);

    /** File index is being processed; progress follows its processing job and
        lives until writing (index) or finished (index). */
    void mastering (int index, const JobProgress& progress);

    /** File index goes through the output stage into its file. */
    void writing (int index);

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
        loading,
        mastering,
        writing,
        finished
    };

    struct File
    {
        juce::String name;
        State state = State::waiting;
        const JobProgress* progress = nullptr;
    };

    void redrawUntilStopped();
    std::vector<std::string> render() const;
    void draw();
    void erase();
    void setState (int index, State state, const JobProgress* progress);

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

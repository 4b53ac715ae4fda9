#pragma once

#include "passes/JobProgress.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwell
{

/** Standard error while a job runs: a one-line bar with the job total and the
    stage text, the figures of the processing screen, redrawn in place; and any
    line written meanwhile, printed above it. When hidden, only the lines are
    written. */
class ProgressBar final
{
public:
    explicit ProgressBar (bool visible);
    ~ProgressBar();

    /** A bar is only worth drawing where a person watches it. */
    static bool standardErrorIsTerminal();

    /** Redraws the bar from progress a few times a second until stop(). */
    void start (const JobProgress& progress);

    /** Stops redrawing and erases the bar. */
    void stop();

    /** One line on standard error, above the bar while it shows. Any thread. */
    void writeLine (const std::string& text);

    /** "[####------]  40%  stage text", cut to width - 1 columns. */
    static std::string render (float jobTotal, const juce::String& stageText, int width);

    /** Columns of the terminal on standard error; 80 when it cannot tell. */
    static int terminalWidth();

private:
    void redrawUntilStopped (const JobProgress& progress);
    void draw (const std::string& frame);
    void erase();

    const bool visible;
    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::string shownFrame;
    std::thread redrawer;
};

} // namespace tarnwell

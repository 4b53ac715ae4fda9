#pragma once

#include "dsp/JobProgress.h"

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

private:
    void redrawUntilStopped (const JobProgress& progress);
    void draw (const std::string& frame);
    void erase();
    static std::string render (float jobTotal, const juce::String& stageText, int width);
    static int terminalWidth();

    const bool visible;
    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::string shownFrame;
    std::thread redrawer;
};

} // namespace tarnwell

#pragma once

#include "RunProgress.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwell
{

/** Standard error while a file is mastered: a one-line bar with the run's
    total and the text of its phase (in the processing, the figures of the
    processing screen), redrawn in place; and any line written meanwhile,
    printed above it. When hidden, only the lines are written. */
class ProgressBar final
{
public:
    explicit ProgressBar (bool visible);
    ~ProgressBar();

    /** A bar is only worth drawing where a person watches it. */
    static bool standardErrorIsTerminal();

    /** Redraws the bar from run a few times a second until stop(). */
    void start (const RunProgress& run);

    /** Draws the run's last figures, stops redrawing and erases the bar. */
    void stop();

    /** One line on standard error, above the bar while it shows. Any thread. */
    void writeLine (const std::string& text);

    /** "[####------]  40%  stage text", cut to width - 1 columns. */
    static std::string render (float total, const juce::String& stageText, int width);

    /** Columns of the terminal on standard error; 80 when it cannot tell. */
    static int terminalWidth();

private:
    void redrawUntilStopped (const RunProgress& run);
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

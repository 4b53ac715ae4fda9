/*
 * Draws a one-line progress bar on standard error, redrawn by a background thread, and lets other
 * lines be printed above it. start draws once and launches the redrawer, which renders from the
 * RunProgress every 100 ms and writes only when the frame has changed; stop wakes it, joins it and
 * erases the line. One mutex guards stopping, shownFrame and every write made through draw and
 * erase, so writeLine from any thread never interleaves with a redraw. The RunProgress given to
 * start must outlive stop, because the thread keeps a reference to it.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwell
{

namespace
{
    constexpr int barWidth = 30;
    constexpr auto redrawInterval = std::chrono::milliseconds (100);
    // A carriage return followed by the ANSI erase-to-end-of-line sequence, so each frame is drawn
    // from column 0 over the previous one.
    constexpr const char* eraseLine = "\r\033[K";

    void writeToStandardError (const std::string& text)
    {
        std::fputs (text.c_str(), stderr);
        // The flush is needed because a frame ends without a newline and would otherwise sit in
        // the buffer.
        std::fflush (stderr);
    }
} // namespace

ProgressBar::ProgressBar (bool shouldBeVisible)
    : visible (shouldBeVisible)
{
}

ProgressBar::~ProgressBar()
{
    stop();
}

bool ProgressBar::standardErrorIsTerminal()
{
    return isatty (STDERR_FILENO) == 1;
}

void ProgressBar::start (const RunProgress& run)
{
    // A hidden bar, or one whose thread already runs, ignores a second start.
    if (!visible || redrawer.joinable())
        return;

    {
        // Drawn at once, so that even a short run shows that it ran.
        const std::scoped_lock lock (mutex);
        stopping = false;
        draw (render (run.getTotal(), run.getText(), terminalWidth()));
    }
    redrawer = std::thread ([this, &run] { redrawUntilStopped (run); });
}

void ProgressBar::stop()
{
    if (!redrawer.joinable())
        return;

    {
        const std::scoped_lock lock (mutex);
        stopping = true;
    }
    stopRequested.notify_all();
    redrawer.join();

    const std::scoped_lock lock (mutex);
    erase();
}

void ProgressBar::writeLine (const std::string& text)
{
    const std::scoped_lock lock (mutex);
    // The frame is copied because erase clears shownFrame; the same frame is drawn again below the
    // new line.
    const auto frame = shownFrame;
    erase();
    writeToStandardError (text + "\n");
    if (!frame.empty())
        draw (frame);
}

void ProgressBar::redrawUntilStopped (const RunProgress& run)
{
    std::unique_lock lock (mutex);
    for (;;)
    {
        // Drawn once more when stopped: where the run ended, 100 % once its file is written.
        const auto frame = render (run.getTotal(), run.getText(), terminalWidth());
        if (frame != shownFrame)
            draw (frame);
        if (stopping)
            return;
        // The predicate returns at once when stop set stopping while this thread was drawing, and
        // it also covers spurious wakeups.
        stopRequested.wait_for (lock, redrawInterval, [this] { return stopping; });
    }
}

void ProgressBar::draw (const std::string& frame)
{
    writeToStandardError (eraseLine + frame);
    shownFrame = frame;
}

void ProgressBar::erase()
{
    if (shownFrame.empty())
        return;

    writeToStandardError (eraseLine);
    shownFrame.clear();
}

std::string ProgressBar::render (float total, const juce::String& stageText, int width)
{
    const float fraction = std::clamp (total, 0.0f, 1.0f);
    // For example, total 0.4 fills lround(12.0) = 12 of the 30 columns and shows " 40".
    const int filled = (int) std::lround (fraction * barWidth);
    // floor rather than rounding, so 0.999 shows 99 %, not 100 %.
    const auto percent = juce::String ((int) std::floor (fraction * 100.0f)).paddedLeft (' ', 3);

    // The frame is cut to width - 1 columns, but never to fewer than 1 column.
    const auto frame = "[" + juce::String::repeatedString ("#", filled) +
                       juce::String::repeatedString ("-", barWidth - filled) + "] " + percent + "%  " +
                       stageText;

    // The last column stays free: writing into it makes some terminals wrap.
    return frame.substring (0, std::max (1, width - 1)).toStdString();
}

int ProgressBar::terminalWidth()
{
    winsize size{};
    // ws_col is 0, or the ioctl fails, when standard error is not a terminal, and the bar then
    // assumes 80 columns.
    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace tarnwell

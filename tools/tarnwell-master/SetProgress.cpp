/*
 * Keeps one entry per file, whose state goes from waiting (through measuring in album mode) to
 * mastering, ended and finished, and draws one bar line per file in flight plus a total line under
 * them. All state sits under one mutex, shared by the callers' threads and, when visible, a redraw
 * thread that erases the last frame and draws it again every 100 ms until stop(). A line that must
 * stay, such as a finished file or a diagnostic, is written by erasing the frame, writing the line
 * and drawing the frame again below it. A file's RunProgress is read only between mastering() and
 * ended(), after which its last figures are copied.
 */
#include "SetProgress.h"

#include "ProgressBar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tarnwell
{

namespace
{
    constexpr auto redrawInterval = std::chrono::milliseconds (100);
    // A carriage return and the standard ANSI erase to end of line; lineUp is the ANSI cursor up
    // by one line.
    constexpr const char* eraseLine = "\r\033[K";
    constexpr const char* lineUp = "\033[A";
    constexpr int nameWidth = 24;

    void writeToStandardError (const std::string& text)
    {
        std::fputs (text.c_str(), stderr);
        std::fflush (stderr);
    }

    // For example, a width of 80 keeps 79 characters, and a width of 1 or less still keeps one.
    std::string cut (const juce::String& text, int width)
    {
        // The last column stays free: writing into it makes some terminals wrap.
        return text.substring (0, std::max (1, width - 1)).toStdString();
    }

    // Every name takes exactly 24 columns, so the bars line up: a shorter name is padded, and a
    // longer one keeps 21 characters plus "...".
    juce::String shortName (const juce::String& name)
    {
        return name.length() <= nameWidth ? name.paddedRight (' ', nameWidth)
                                          : name.substring (0, nameWidth - 3) + "...";
    }
} // namespace

SetProgress::SetProgress (bool shouldBeVisible, juce::StringArray fileNames)
    : visible (shouldBeVisible)
{
    for (const auto& name : fileNames)
        files.push_back ({name, State::waiting, nullptr, 0.0f, {}});

    // A hidden display starts no thread, so only writeLine's output ever reaches standard error.
    if (visible)
        redrawer = std::thread ([this] { redrawUntilStopped(); });
}

SetProgress::~SetProgress()
{
    // Joins the redraw thread when stop() was never called; a thread still joinable at destruction
    // would end the program.
    stop();
}

void SetProgress::measuring (int index)
{
    setState (index, State::measuring, nullptr);
}

void SetProgress::mastering (int index, const RunProgress& run)
{
    setState (index, State::mastering, &run);
}

// Copies the run's last total and text because the run is destroyed after this, while the file's
// line stays until finished().
void SetProgress::ended (int index)
{
    const std::scoped_lock lock (mutex);
    auto& file = files[(size_t) index];
    if (file.run != nullptr)
    {
        file.total = file.run->getTotal();
        file.text = file.run->getText();
    }
    file.state = State::ended;
    file.run = nullptr;
}

// The counts move even when hidden; only the lines depend on visibility.
void SetProgress::finished (int index, bool failed, const juce::String& note)
{
    const std::scoped_lock lock (mutex);
    files[(size_t) index].state = State::finished;
    files[(size_t) index].run = nullptr;
    ++finishedCount;
    if (failed)
        ++failedCount;

    if (!visible)
        return;

    erase();
    // The nine-character labels match "running  ", so names line up between finished and running
    // lines.
    auto line = juce::String (failed ? "failed   " : "done     ") + files[(size_t) index].name;
    if (note.isNotEmpty())
        line << "  " << note;
    writeToStandardError (cut (line, ProgressBar::terminalWidth()) + "\n");
    draw();
}

// Written even when hidden, where erase does nothing because no frame was drawn; after stop() the
// frame is not drawn again.
void SetProgress::writeLine (const std::string& text)
{
    const std::scoped_lock lock (mutex);
    erase();
    writeToStandardError (text + "\n");
    if (visible && !stopping)
        draw();
}

// A second call returns at once. The flag is set under the lock so the redraw thread's wait sees
// it, and the join happens outside the lock because that thread needs the mutex to leave.
void SetProgress::stop()
{
    {
        const std::scoped_lock lock (mutex);
        if (stopping)
            return;
        stopping = true;
    }
    stopRequested.notify_all();
    if (redrawer.joinable())
        redrawer.join();

    // Clears the frame the redraw thread last drew, leaving the cursor where the frame began.
    const std::scoped_lock lock (mutex);
    erase();
}

void SetProgress::setState (int index, State state, const RunProgress* run)
{
    const std::scoped_lock lock (mutex);
    files[(size_t) index].state = state;
    files[(size_t) index].run = run;
}

void SetProgress::redrawUntilStopped()
{
    // The mutex is held except while waiting, so every draw sees a consistent state and no other
    // line is written in the middle of a frame.
    std::unique_lock lock (mutex);
    while (!stopping)
    {
        erase();
        draw();
        stopRequested.wait_for (lock, redrawInterval, [this] { return stopping; });
    }
}

// Called with the mutex held. The total line is (finished + the totals of files in flight) /
// count. For example, 4 files with 1 finished and two running at 0.5 and 0.25 give 1.75 / 4, about
// 0.44.
std::vector<std::string> SetProgress::render() const
{
    const int width = ProgressBar::terminalWidth();
    std::vector<std::string> lines;
    float inFlight = 0.0f;

    for (const auto& file : files)
    {
        float total = 0.0f;
        juce::String stage;
        switch (file.state)
        {
            case State::waiting:
            case State::finished:
                continue;
            case State::measuring:
                stage = "Measuring the mix";
                break;
            case State::mastering:
                // Safe to read only because a mastering entry's run lives until ended() clears it
                // under this same mutex.
                total = file.run->getTotal();
                stage = file.run->getText();
                break;
            case State::ended:
                total = file.total;
                stage = file.text;
                break;
        }

        // A file being measured adds nothing to the set's total, and an ended file still adds its
        // last total until it is finished.
        if (file.state != State::measuring)
            inFlight += total;
        lines.push_back (cut ("running  " + shortName (file.name) + "  " +
                                  juce::String (ProgressBar::render (total, stage, width)),
                              width));
    }

    const auto count = (int) files.size();
    auto summary = juce::String (finishedCount) + " of " + juce::String (count) + " files finished";
    if (failedCount > 0)
        summary << ", " << failedCount << " failed";
    // The max keeps an empty set from dividing by zero.
    lines.push_back (ProgressBar::render (((float) finishedCount + inFlight) / (float) std::max (1, count),
                                          summary, width));
    return lines;
}

// The lines are joined with no final newline, so the cursor stays on the last line, where erase
// starts.
void SetProgress::draw()
{
    const auto lines = render();
    std::string frame;
    for (size_t i = 0; i < lines.size(); ++i)
        frame += (i == 0 ? "" : "\n") + lines[i];
    writeToStandardError (frame);
    shownLines = (int) lines.size();
}

// Clears the current line, then moves up and clears each line above it, shownLines in all, leaving
// the cursor at the start of the frame's first line.
void SetProgress::erase()
{
    if (shownLines == 0)
        return;

    std::string text = eraseLine;
    for (int i = 1; i < shownLines; ++i)
        text += std::string (lineUp) + eraseLine;
    writeToStandardError (text);
    shownLines = 0;
}

} // namespace tarnwell

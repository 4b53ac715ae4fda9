#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sstream>
#include <string>

namespace tarnwell
{

/** The program's diagnostic output: every event is one line on standard output,
    ended and flushed at once. Numbers use the standard stream formatting (six
    significant digits), which is what the diagnostic texts are written against. */
class DiagnosticLog final
{
public:
    /** Writes the parts one after another as one line. Called from any thread. */
    template <typename... Parts>
    static void line (const Parts&... parts)
    {
        std::ostringstream text;
        (text << ... << parts);
        write (text.str(), true);
    }

    /** Writes an empty line. Called from any thread. */
    static void line() { write ({}, true); }

    /** Writes text without ending the line. Called from any thread. */
    static void fragment (const std::string& text) { write (text, false); }

    /** Receives each piece of output instead of standard output; an empty sink restores it. */
    using Sink = std::function<void (const std::string& text, bool endsLine)>;
    static void setSink (Sink newSink);

    /** While it lives, every line the constructing thread writes starts with
        prefix, so that lines of jobs running side by side tell whose they are.
        Each thread has its own prefix; a job's helper threads take their
        starter's (currentPrefix) with a prefix of their own. */
    class ScopedPrefix final
    {
    public:
        explicit ScopedPrefix (std::string prefix);
        ~ScopedPrefix();

        ScopedPrefix (const ScopedPrefix&) = delete;
        ScopedPrefix& operator= (const ScopedPrefix&) = delete;

    private:
        std::string previous;
    };

    /** The prefix of the calling thread's lines; empty by default. */
    static std::string currentPrefix();

    /** While one that mutes lives, the constructing thread writes nothing: for
        work that runs the chain many times on the way to one result (ASSIST's
        trials), which says what it did in one line of its own. A job's helper
        threads take their starter's (isMuted) with one of their own. */
    class ScopedMute final
    {
    public:
        explicit ScopedMute (bool mute = true);
        ~ScopedMute();

        ScopedMute (const ScopedMute&) = delete;
        ScopedMute& operator= (const ScopedMute&) = delete;

    private:
        bool previous;
    };

    /** Whether the calling thread's lines are muted. */
    static bool isMuted();

private:
    static void write (const std::string& text, bool endsLine);
};

} // namespace tarnwell

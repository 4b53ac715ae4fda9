#include "common/DiagnosticLog.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace tarnwell
{

namespace
{
    std::mutex& sinkMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    DiagnosticLog::Sink& currentSink()
    {
        static DiagnosticLog::Sink sink;
        return sink;
    }

    // Per thread, so that reading and changing them takes no lock.
    thread_local std::string threadPrefix;
    thread_local bool threadIsMidLine = false;
    thread_local bool threadIsMuted = false;
} // namespace

DiagnosticLog::ScopedPrefix::ScopedPrefix (std::string prefix)
    : previous (std::exchange (threadPrefix, std::move (prefix)))
{
}

DiagnosticLog::ScopedPrefix::~ScopedPrefix()
{
    threadPrefix = std::move (previous);
}

DiagnosticLog::ScopedMute::ScopedMute (bool mute)
    : previous (std::exchange (threadIsMuted, mute))
{
}

DiagnosticLog::ScopedMute::~ScopedMute()
{
    threadIsMuted = previous;
}

bool DiagnosticLog::isMuted()
{
    return threadIsMuted;
}

std::string DiagnosticLog::currentPrefix()
{
    return threadPrefix;
}

void DiagnosticLog::setSink (Sink newSink)
{
    const std::scoped_lock lock (sinkMutex());
    currentSink() = std::move (newSink);
}

void DiagnosticLog::write (const std::string& text, bool endsLine)
{
    if (threadIsMuted)
        return;

    // Lines come from the message thread, the job threads and the audio device's
    // start-up; one lock keeps each line whole. Nothing writes here per sample.
    const auto whole = threadIsMidLine || threadPrefix.empty() ? text : threadPrefix + text;
    threadIsMidLine = !endsLine;

    const std::scoped_lock lock (sinkMutex());

    if (auto& sink = currentSink())
    {
        sink (whole, endsLine);
        return;
    }

    std::cout << whole;
    if (endsLine)
        std::cout << '\n';
    std::cout.flush();
}

} // namespace tarnwell

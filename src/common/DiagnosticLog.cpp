#include "common/DiagnosticLog.h"

#include <iostream>
#include <mutex>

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
} // namespace

void DiagnosticLog::setSink (Sink newSink)
{
    const std::scoped_lock lock (sinkMutex());
    currentSink() = std::move (newSink);
}

void DiagnosticLog::write (const std::string& text, bool endsLine)
{
    // Lines come from the message thread, the job threads and the audio device's
    // start-up; one lock keeps each line whole. Nothing writes here per sample.
    const std::scoped_lock lock (sinkMutex());

    if (auto& sink = currentSink())
    {
        sink (text, endsLine);
        return;
    }

    std::cout << text;
    if (endsLine)
        std::cout << '\n';
    std::cout.flush();
}

} // namespace tarnwell

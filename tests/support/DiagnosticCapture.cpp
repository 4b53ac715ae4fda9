/*
 * Installs a sink on DiagnosticLog for the capture's lifetime. The sink joins pieces of text in
 * pending until one ends a line, then stores the finished line. Lookups copy the lines under the
 * same mutex, so they can run while other threads are still writing.
 */
#include "support/DiagnosticCapture.h"

#include "common/DiagnosticLog.h"

#include <algorithm>

namespace tarnwell::test
{

DiagnosticCapture::DiagnosticCapture()
{
    DiagnosticLog::setSink (
        [this] (const std::string& text, bool endsLine)
        {
            const std::scoped_lock lock (mutex);
            pending += text;
            if (endsLine)
            {
                captured.push_back (pending);
                pending.clear();
            }
        });
}

DiagnosticCapture::~DiagnosticCapture()
{
    // Clearing the sink stops the log from calling into this destroyed object through the captured
    // this.
    DiagnosticLog::setSink ({});
}

std::vector<std::string> DiagnosticCapture::lines() const
{
    const std::scoped_lock lock (mutex);
    return captured;
}

bool DiagnosticCapture::contains (const std::string& text) const
{
    return indexOf (text) >= 0;
}

int DiagnosticCapture::indexOf (const std::string& text, int from) const
{
    const auto all = lines();
    for (auto i = (size_t) std::max (0, from); i < all.size(); ++i)
        if (all[i] == text)
            return (int) i;
    return -1;
}

} // namespace tarnwell::test

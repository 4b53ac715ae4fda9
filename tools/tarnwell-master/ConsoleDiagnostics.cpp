/*
 * Routes DiagnosticLog output while the object lives: the constructor installs a sink and the
 * destructor clears it. A second instance replaces the first one's sink, and the destructor of
 * either one clears it.
 */
#include "ConsoleDiagnostics.h"

#include "common/DiagnosticLog.h"

#include <iostream>

namespace tarnwell
{

ConsoleDiagnostics::ConsoleDiagnostics (bool verbose, std::function<void (const std::string&)> writeLine)
{
    if (verbose)
        // DiagnosticLog calls the sink under its own lock, one piece at a time.
        DiagnosticLog::setSink (
            [writeLine = std::move (writeLine), pending = std::string()] (const std::string& text,
                                                                          bool endsLine) mutable
            {
                // Pieces gather in the lambda's own pending string until a piece ends the line, so
                // writeLine receives only whole lines.
                pending += text;
                if (endsLine)
                {
                    writeLine (pending);
                    pending.clear();
                }
            });
    else
        DiagnosticLog::setSink ([] (const std::string&, bool) {});
}

ConsoleDiagnostics::~ConsoleDiagnostics()
{
    DiagnosticLog::setSink ({});
}

void ConsoleDiagnostics::writeToStandardError (const std::string& line)
{
    std::cerr << line << std::endl;
}

} // namespace tarnwell

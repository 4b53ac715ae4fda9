#pragma once

#include <functional>
#include <string>

namespace tarnwell
{

/** Where the diagnostic lines go while it lives: with --verbose to writeLine
    (standard error, around the progress display), otherwise nowhere, so that
    standard output carries only what was asked for. */
class ConsoleDiagnostics final
{
public:
    ConsoleDiagnostics (bool verbose, std::function<void (const std::string&)> writeLine);
    ~ConsoleDiagnostics();

    ConsoleDiagnostics (const ConsoleDiagnostics&) = delete;
    ConsoleDiagnostics& operator= (const ConsoleDiagnostics&) = delete;

    /** Writes a line to standard error. */
    static void writeToStandardError (const std::string& line);
};

} // namespace tarnwell

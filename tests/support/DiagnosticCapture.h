#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tarnwell::test
{

/** Collects the diagnostic lines written while it exists, from any thread. */
class DiagnosticCapture final
{
public:
    DiagnosticCapture();
    ~DiagnosticCapture();

    std::vector<std::string> lines() const;

    /** Whether some line equals text exactly. */
    bool contains (const std::string& text) const;

    /** Index of the first line equal to text at or after from, or -1. */
    int indexOf (const std::string& text, int from = 0) const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> captured;
    std::string pending;
};

} // namespace tarnwell::test

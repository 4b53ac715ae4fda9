#pragma once

#include "passes/JobProgress.h"

#include <mutex>

namespace tarnwell
{

/** Names each pass of a processing job as it starts, as a diagnostic line
    "Pass: TEXT" (printed with --verbose). A pass whose text is set again, as
    each channel's thread does, is named once. */
class PassNames final
{
public:
    /** Follows progress's stage texts until destroyed; set before the job starts. */
    explicit PassNames (JobProgress& progress);
    ~PassNames();

    PassNames (const PassNames&) = delete;
    PassNames& operator= (const PassNames&) = delete;

private:
    void seen (const juce::String& text);

    JobProgress& followed;
    std::mutex mutex;
    juce::String last;
};

} // namespace tarnwell

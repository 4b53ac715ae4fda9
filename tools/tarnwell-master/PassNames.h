#pragma once

#include "passes/JobProgress.h"

namespace tarnwell
{

/** Names each pass of a processing job as it starts, as a diagnostic line
    "Pass: TEXT" (printed with --verbose). A pass whose text is set again, as
    a stage over the channels does when it leaves the last channel's text on
    finishing, is named once. */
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
    juce::String last;
};

} // namespace tarnwell

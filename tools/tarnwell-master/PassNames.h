#pragma once

#include "RunProgress.h"
#include "passes/JobProgress.h"

namespace tarnwell
{

/** Names each pass of a file's run as it starts, as a diagnostic line
    "Pass: TEXT" (printed with --verbose): the run's phases around the
    processing job, and the job's own stages. A pass whose text is set again, as
    a stage over the channels does when it leaves the last channel's text on
    finishing, is named once. */
class PassNames final
{
public:
    /** Follows run's phase texts and job's stage texts until destroyed; set
        before the run starts. */
    PassNames (RunProgress& run, JobProgress& job);
    ~PassNames();

    PassNames (const PassNames&) = delete;
    PassNames& operator= (const PassNames&) = delete;

private:
    void seen (const juce::String& text);

    RunProgress& run;
    JobProgress& job;
    juce::String last;
};

} // namespace tarnwell

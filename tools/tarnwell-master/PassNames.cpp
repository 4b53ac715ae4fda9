#include "PassNames.h"

#include "common/DiagnosticLog.h"

namespace tarnwell
{

PassNames::PassNames (RunProgress& followedRun, JobProgress& followedJob)
    : run (followedRun)
    , job (followedJob)
{
    run.onPhaseText = [this] (const juce::String& text) { seen (text); };
    job.onStageText = [this] (const juce::String& text) { seen (text); };
}

PassNames::~PassNames()
{
    job.onStageText = {};
    run.onPhaseText = {};
}

void PassNames::seen (const juce::String& text)
{
    // Only the mastering thread sets these texts, so last needs no lock.
    if (text == last)
        return;
    last = text;
    DiagnosticLog::line ("Pass: ", text);
}

} // namespace tarnwell

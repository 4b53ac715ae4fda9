#include "PassNames.h"

#include "common/DiagnosticLog.h"

namespace tarnwell
{

PassNames::PassNames (JobProgress& progress)
    : followed (progress)
{
    followed.onStageText = [this] (const juce::String& text) { seen (text); };
}

PassNames::~PassNames()
{
    followed.onStageText = {};
}

void PassNames::seen (const juce::String& text)
{
    // The job's two channel threads both report.
    const std::scoped_lock lock (mutex);
    if (text == last)
        return;
    last = text;
    DiagnosticLog::line ("Pass: ", text);
}

} // namespace tarnwell

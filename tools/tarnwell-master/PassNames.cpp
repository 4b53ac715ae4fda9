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
    // Only the processing thread sets stage texts, so last needs no lock.
    if (text == last)
        return;
    last = text;
    DiagnosticLog::line ("Pass: ", text);
}

} // namespace tarnwell

/*
 * Maps the quality parameter to a linear-phase tap count, resets the progress fields for the start
 * of a job and writes the values to the diagnostic log.
 */
#include "dsp/MasteringJob.h"

#include "app/DiagnosticLog.h"

#include <cmath>

namespace tarnwell
{

MasteringJob::MasteringJob (const MasteringInput& in, JobProgress& p)
    : input (in)
    , progress (p)
{
}

juce::String MasteringJob::run (juce::AudioBuffer<float>& output)
{
    const int n = input.source.getNumSamples();
    const auto qualityPosition = input.parameters[ParameterIndex::quality];
    // Quality from 0 to 1 spans 57 to 257 taps; 0.5 gives round (100) + 57 = 157.
    const int taps = (int) std::round (qualityPosition * 200.0f) + 57;

    DiagnosticLog::line ("Quality Knob Pos : ", qualityPosition);
    progress.passProgress.store (0.0f);
    progress.stagesStarted.store (0);
    progress.setStageText ("Starting processing");
    // Moving the work counter lets the message thread's hasProgressed see the job start.
    progress.workCounter.fetch_add (1);
    // The logged count is forced odd: a quality of 0.005 gives 58 taps, which is logged as 59.
    DiagnosticLog::line ("Linear Phase Taps : ", taps | 1);

    juce::ignoreUnused (n, output);
    DiagnosticLog::line ("Tasks complete ", progress.stagesStarted.load());
    return {};
}

} // namespace tarnwell

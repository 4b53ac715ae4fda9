#include "engine/DeliverableMaker.h"

#include "outputstage/OutputStage.h"

namespace tarnwell
{

OutputSettings DeliverableMaker::leavingTheChainAlone()
{
    OutputSettings identity;
    identity.ceilingDbtp.reset();
    return identity;
}

void DeliverableMaker::setSettings (const OutputSettings& newSettings)
{
    auto wanted = newSettings;
    wanted.outputRate.reset();
    {
        // The same settings again (as after ASSIST took its target) leave the deliverable up to date.
        const std::scoped_lock lock (settingsMutex);
        if (wanted == settings)
            return;
        settings = wanted;
    }
    revision.fetch_add (1);
    interrupt();
}

OutputSettings DeliverableMaker::getSettings() const
{
    const std::scoped_lock lock (settingsMutex);
    return settings;
}

DeliverableMaker::Outcome DeliverableMaker::make (const AudioBufferPtr& chainOutput, double sampleRate,
                                                  const JobProgress& progress,
                                                  const std::optional<LoudnessTarget>& target)
{
    for (;;)
    {
        // Cleared before the settings are read: a change after this point stops
        // the stage below, and one before it is already in what is read.
        stopStage.store (false);
        stageProgress.store (0.0f);
        progress.throwIfCancelled();

        Outcome outcome;
        outcome.revision = revision.load();
        auto current = getSettings();
        if (target.has_value())
            current.target = *target;

        if (current.leavesUnchanged (sampleRate))
        {
            outcome.deliverable = chainOutput;
            stageProgress.store (1.0f);
        }
        else
        {
            auto result = OutputStage::run (*chainOutput, sampleRate, current, &stopStage, &stageProgress);
            if (!result.failed())
            {
                outcome.deliverable = std::make_shared<juce::AudioBuffer<float>> (std::move (result.audio));
                if (result.report.ceilingDbtp.has_value())
                    outcome.ceilingCutDb = result.report.deepestReductionDb;
            }
            else
                outcome.error = result.error;
        }

        progress.throwIfCancelled();
        if (!stopStage.load() && outcome.revision == revision.load())
            return outcome;
    }
}

} // namespace tarnwell

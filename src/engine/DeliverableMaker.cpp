/*
 * Keeps the settings, the matching settings and the kept curve behind one mutex. Each setter that
 * changes something bumps revision and raises stopStage. make loops until a pass ends with no stop
 * and an unchanged revision. match either designs a new curve against the reference or reuses the
 * kept one, and records what the curve came from.
 */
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
    // The rate is dropped before comparing, so a change of rate alone is no change and starts
    // nothing over.
    wanted.outputRate.reset();
    {
        // The same settings again (as after ASSIST took its target) leave the deliverable up to date.
        const std::scoped_lock lock (settingsMutex);
        if (wanted == settings)
            return;
        settings = wanted;
    }
    // Bumped after the lock is released; a make that read the older revision sees the difference
    // and runs again.
    revision.fetch_add (1);
    interrupt();
}

OutputSettings DeliverableMaker::getSettings() const
{
    const std::scoped_lock lock (settingsMutex);
    return settings;
}

void DeliverableMaker::setMatching (const ReferenceMatching::Settings& newMatching)
{
    {
        const std::scoped_lock lock (settingsMutex);
        if (newMatching == matchingSettings)
            return;
        matchingSettings = newMatching;
    }
    revision.fetch_add (1);
    interrupt();
}

ReferenceMatching::Settings DeliverableMaker::getMatching() const
{
    const std::scoped_lock lock (settingsMutex);
    return matchingSettings;
}

bool DeliverableMaker::wantsNewCurve (const ReferenceSlot::LoadedPtr& reference) const
{
    const std::scoped_lock lock (settingsMutex);
    // A kept reference that is gone locks to null, which differs from any loaded reference.
    return matchingSettings.amountPercent > 0.0 && reference != nullptr && reference != kept.reference.lock();
}

MatchCurve DeliverableMaker::getCurve() const
{
    const std::scoped_lock lock (settingsMutex);
    return kept.curve;
}

ReferenceMatching::Result DeliverableMaker::match (const AudioBufferPtr& chainOutput, const Sources& sources,
                                                   const ReferenceMatching::Settings& matching)
{
    if (sources.job == nullptr)
    {
        ReferenceMatching::Result untouched;
        untouched.audio = chainOutput;
        return untouched;
    }

    KeptCurve current;
    {
        const std::scoped_lock lock (settingsMutex);
        // Copied under the lock, then used without it, so setters are not held up while matching
        // runs.
        current = kept;
    }
    const bool sameChainOutput = current.chainOutput.lock() == chainOutput;
    // A new PROCESS without a reference ends the curve a cleared reference left.
    if (!sameChainOutput && sources.reference == nullptr)
        current = {};

    // Say the reference and chain output are the same but BLEND moved from 100 to 80: designs is
    // true. With nothing changed, the kept curve is passed back in with no analysis.
    const bool designs = sources.reference != nullptr && matching.amountPercent > 0.0 &&
                         (current.reference.lock() != sources.reference || !sameChainOutput ||
                          current.blendPercent != matching.blendPercent);
    auto result =
        ReferenceMatching::run (*sources.job, chainOutput, matching,
                                designs ? &sources.reference->analysis : nullptr, current.curve, &stopStage);
    if (!result.failed() && result.design.has_value())
    {
        const std::scoped_lock lock (settingsMutex);
        kept = {result.curve, chainOutput, matching.blendPercent, sources.reference};
    }
    else if (!result.failed())
    {
        const std::scoped_lock lock (settingsMutex);
        kept.curve = current.curve;
        kept.chainOutput = chainOutput;
    }
    return result;
}

DeliverableMaker::Outcome DeliverableMaker::make (const AudioBufferPtr& chainOutput, double sampleRate,
                                                  const Sources& sources, const JobProgress& progress,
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
        // Read before the settings: a change after this bumps revision past it, and the check at
        // the end repeats the loop.
        outcome.revision = revision.load();
        auto current = getSettings();
        if (target.has_value())
            current.target = *target;

        const auto matched = match (chainOutput, sources, getMatching());
        outcome.curve = matched.curve;
        outcome.design = matched.design;
        outcome.stageInput = matched.audio;
        if (matched.failed())
        {
            progress.throwIfCancelled();
            // A failure caused by a stop starts over rather than being reported.
            if (stopStage.load())
                continue;
            outcome.error = matched.error;
            return outcome;
        }

        if (current.leavesUnchanged (sampleRate))
        {
            // The matched audio is handed back itself, with no copy.
            outcome.deliverable = matched.audio;
            stageProgress.store (1.0f);
        }
        else
        {
            auto result = OutputStage::run (*matched.audio, sampleRate, current, &stopStage, &stageProgress);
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
        // A stop or a newer revision means what was made no longer matches the settings, so it is
        // discarded.
        if (!stopStage.load() && outcome.revision == revision.load())
            return outcome;
    }
}

} // namespace tarnwell

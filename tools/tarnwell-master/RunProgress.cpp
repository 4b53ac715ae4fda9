/*
 * Turns a run's phases into one total from 0 to 1 and a text for the progress bar. Each phase has
 * a weight. rawTotal sums the weights of the phases before the current one, adds the current
 * phase's weight times its fraction (the processing job's own total while processing), and divides
 * by the sum of all weights. getTotal never lets the reported figure fall, and only finish brings
 * it to 1. Atomics let the bar's thread read while the mastering thread writes; begin calls
 * onPhaseText, while beginProcessing does not.
 */
#include "RunProgress.h"

#include "engine/Processor.h"

#include <algorithm>

namespace tarnwell
{

namespace
{
    constexpr int processingPasses = 20;

    /** Below 1 by less than a percent: the bar shows 100 % only for a finished run. */
    constexpr float mostBeforeTheEnd = 0.999f;
} // namespace

RunProgress::RunProgress (Plan runPlan)
    : plan (std::move (runPlan))
    , text (std::make_shared<const juce::String> (textOf (Phase::loading)))
{
}

int RunProgress::weightOf (Phase phase) const
{
    switch (phase)
    {
        case Phase::loading:
            return 1;
        case Phase::assisting:
            // A phase the plan skips weighs 0, so it adds nothing to the whole.
            return plan.assists ? Processor::assistStagesPerProcessingStage * processingPasses : 0;
        case Phase::processing:
            return processingPasses;
        case Phase::outputStage:
            return 2;
        case Phase::writing:
            return 1;
        case Phase::readingBack:
            return plan.readsBack ? 3 : 0;
    }
    return 0;
}

juce::String RunProgress::textOf (Phase phase) const
{
    switch (phase)
    {
        case Phase::loading:
            return "Loading";
        case Phase::assisting:
            return "Assisting";
        case Phase::processing:
            return "Processing";
        case Phase::outputStage:
            return "Output stage";
        case Phase::writing:
            return "Writing " + plan.outputName;
        case Phase::readingBack:
            return "Reading back";
    }
    return {};
}

void RunProgress::begin (Phase phase)
{
    const auto phaseText = textOf (phase);
    // The text is swapped as a whole shared string, so a reader on another thread always gets a
    // complete string.
    text.store (std::make_shared<const juce::String> (phaseText));
    current.store ((int) phase);
    if (onPhaseText)
        onPhaseText (phaseText);
}

void RunProgress::beginProcessing (const JobProgress& processingJob)
{
    job.store (&processingJob);
    text.store (std::make_shared<const juce::String> (textOf (Phase::processing)));
    current.store ((int) Phase::processing);
}

void RunProgress::finish()
{
    finished.store (true);
}

float RunProgress::getTotal() const
{
    // A job's own total can dip for a moment between two of its stores.
    const float total = rawTotal();
    float before = shown.load();
    // The compare-exchange raises shown only when total is larger; on failure, before is reloaded
    // and compared again.
    while (total > before && !shown.compare_exchange_weak (before, total))
    {
    }
    return std::max (before, total);
}

float RunProgress::rawTotal() const
{
    if (finished.load())
        return 1.0f;

    const auto phase = (Phase) current.load();
    int whole = 0;
    for (int p = 0; p < (int) phase; ++p)
        whole += weightOf ((Phase) p);
    int all = whole;
    for (int p = (int) phase; p < phaseCount; ++p)
        all += weightOf ((Phase) p);

    const auto* processingJob = job.load();
    const float part = phase == Phase::processing && processingJob != nullptr
                           ? processingJob->getJobTotal()
                           : fractions[(size_t) phase].load();
    // For example, with no assisting and no reading back the weights are 1, 0, 20, 2, 1 and 0, 24
    // in all, so processing half done gives (1 + 20 × 0.5) / 24 ≈ 0.458.
    const float done =
        ((float) whole + (float) weightOf (phase) * std::clamp (part, 0.0f, 1.0f)) / (float) all;
    // Capped just below 1 until finish is called.
    return std::min (done, mostBeforeTheEnd);
}

juce::String RunProgress::getText() const
{
    // Until the job names its first stage, the phase's own text stands.
    if (current.load() == (int) Phase::processing)
        if (const auto* processingJob = job.load())
            if (auto stage = processingJob->getStageText(); stage.isNotEmpty())
                return stage;
    // Outside processing, or before the job's first stage text, the stored phase text is shown.
    return *text.load();
}

} // namespace tarnwell

/*
 * Runs one mastering job: it checks the input, turns the selection fractions into a sample range,
 * resets the progress counters, and then runs the stages in a fixed order over working buffers
 * shared through a MasteringContext. Each working buffer is created just before its first stage
 * and released once no later stage reads it. The three bands are summed into the output before the
 * finishing chain runs, and that chain still reads the mid and high bands. The output copy calls
 * throwIfCancelled between blocks of samples.
 */
#include "chain/MasteringJob.h"

#include "chain/BandAnalysis.h"
#include "chain/CrossoverBank.h"
#include "chain/FinishingChain.h"
#include "chain/MultibandDynamics.h"
#include "chain/PreProcessingStages.h"
#include "chain/StereoBassFocus.h"
#include "common/DiagnosticLog.h"
#include "passes/ChannelPasses.h"
#include "passes/LargeBuffers.h"

#include <algorithm>
#include <limits>

namespace tarnwell
{

namespace
{
    /** Samples between two looks at whether the job is to stop, in the output copy. */
    constexpr int samplesPerCheck = 1 << 16;
} // namespace

MasteringJob::MasteringJob (const MasteringInput& in, JobProgress& p)
    : input (in)
    , progress (p)
{
}

// NaN and non-positive fractions give 0. For example, 0.25 of 1000 samples truncates to 250, and
// 0.9999 of 10 gives 9.
int MasteringJob::rangeIndex (double fraction, int numSamples)
{
    // The negated test also catches NaN, because NaN fails every comparison.
    if (!(fraction > 0.0))
        return 0;
    // This is checked before multiplying, so fraction x N is never cast to int for fractions of 1
    // or more.
    if (fraction >= 1.0)
        return numSamples;
    return (int) (fraction * numSamples);
}

juce::Range<int> MasteringJob::workedRange (bool selectionOnly, double selectionStart, double selectionEnd,
                                            int numSamples)
{
    if (!selectionOnly)
        return {0, numSamples};

    const int start = rangeIndex (selectionStart, numSamples);
    // An end before the start is raised to the start, which gives an empty range. For example, 0.6
    // to 0.4 of 100 samples gives 60 to 60.
    return {start, std::max (start, rangeIndex (selectionEnd, numSamples))};
}

juce::String MasteringJob::checkInput (const juce::AudioBuffer<float>& output, int taps) const
{
    const auto& source = input.source;

    // The negated test refuses a NaN rate as well as a low one.
    if (!(input.sampleRate >= minimumSampleRate))
        return "The sample rate of this track (" + juce::String (input.sampleRate, 0) +
               " Hz) is too low to master; it must be at least " + juce::String (minimumSampleRate, 0) +
               " Hz.";

    if (output.getNumChannels() != source.getNumChannels() ||
        output.getNumSamples() != source.getNumSamples())
        return "The result buffer does not match the track.";

    // Every working buffer is numSamples + taps long, so this keeps that length within int.
    if (source.getNumSamples() > std::numeric_limits<int>::max() - taps)
        return "This track is too long to master.";

    return {};
}

juce::String MasteringJob::run (juce::AudioBuffer<float>& output)
{
    // The settings are derived first because checkInput needs the tap count.
    const auto settings = MasteringSettings::fromParameters (input.parameters);

    if (const auto problem = checkInput (output, settings.taps); problem.isNotEmpty())
        return problem;

    const int n = input.source.getNumSamples();
    const auto range = workedRange (input.selectionOnly, input.selectionStart, input.selectionEnd, n);

    DiagnosticLog::line ("Quality Knob Pos : ", input.parameters[ParameterIndex::quality]);
    // The counters restart at zero so that this job's stage count and pass progress begin fresh.
    progress.passProgress.store (0.0f);
    progress.stagesStarted.store (0);
    progress.setStageText ("Starting processing");
    progress.workCounter.fetch_add (1);
    DiagnosticLog::line ("Linear Phase Taps : ", settings.taps);

    // The four working buffers start empty; runStages allocates each one just before its first
    // use.
    MasteringContext context{progress,
                             input.source,
                             output,
                             input.sampleRate,
                             settings,
                             n,
                             input.source.getNumChannels(),
                             range.getStart(),
                             range.getEnd(),
                             {},
                             {},
                             {},
                             {}};
    runStages (context);

    DiagnosticLog::line ("Tasks complete ", progress.stagesStarted.load());
    return {};
}

void MasteringJob::runStages (MasteringContext& context)
{
    const int channels = context.numChannels;
    // Each band buffer is K samples longer than the source.
    const int bufferLength = context.numSamples + context.settings.taps;

    context.normalisedInput = LargeBuffers::silent (channels, bufferLength);

    PreProcessingStages preProcessing (context);
    // A supplied cull value skips the level histogram scan.
    preProcessing.normalise (input.cullValue.has_value() ? *input.cullValue : preProcessing.findCullValue());

    context.bassBand = LargeBuffers::silent (channels, bufferLength);
    context.midBand = LargeBuffers::silent (channels, bufferLength);
    context.highBand = LargeBuffers::silent (channels, bufferLength);

    {
        // The bank lives only inside this block, so its filters are destroyed before the later
        // stages run.
        const CrossoverBank bank (context.settings.taps, context.sampleRate, context.settings.lowCutHz,
                                  CrossoverBank::gainsFor (context.settings));
        jassert (bank.canRun());
        DiagnosticLog::line ("Starting eq jobs");
        progress.workCounter.fetch_add (1);
        preProcessing.splitBands (bank);
    }

    // Only the band split reads the normalised input.
    LargeBuffers::release (context.normalisedInput);

    // The order matters: the analysis, the bass focus and the dynamics all read the bands after
    // realign has run.
    preProcessing.realign();
    BandAnalysis (context).run();

    // The bass focus works on a channel pair, so any other channel count skips it.
    if (channels == 2)
        StereoBassFocus (context).run();

    {
        // The envelope hunt runs first, so the forward compressor works on bands that the backward
        // pass has already reduced.
        MultibandDynamics multiband (context);
        multiband.runEnvelopeHunt();
        multiband.runCompressor();
    }

    copyBandsToOutput (context);
    // The finishing chain keys on the mid and high bands only.
    LargeBuffers::release (context.bassBand);

    // The finishing stages run in this fixed order.
    FinishingChain finishing (context);
    finishing.runTransientRecovery();
    finishing.runLoudness();
    finishing.runMaster();
    finishing.runBrickwall();
    finishing.runShaping();
    finishing.runFinalising();
    // The mid and high bands are kept until the whole finishing chain has run.
    LargeBuffers::release (context.midBand);
    LargeBuffers::release (context.highBand);
}

void MasteringJob::copyBandsToOutput (MasteringContext& context)
{
    for (int ch = 0; ch < context.output.getNumChannels(); ++ch)
        DiagnosticLog::line ("Copying to output", ch);

    // The pointers are taken here, on the processing thread, before the channels are handed to
    // forEachChannel.
    const auto outputs = MasteringContext::writePointers (context.output);
    ChannelPasses::forEachChannel ((int) outputs.size(),
                                   [&] (int ch, bool)
                                   {
                                       const auto* bass = context.bassBand.getReadPointer (ch);
                                       const auto* mid = context.midBand.getReadPointer (ch);
                                       const auto* high = context.highBand.getReadPointer (ch);
                                       auto* out = outputs[(size_t) ch];

                                       // Cancellation is checked once per block of up to 65536
                                       // samples. For example, 100000 samples run as a block of
                                       // 65536 and then one of 34464.
                                       for (int first = context.start; first < context.end;)
                                       {
                                           context.progress.throwIfCancelled();
                                           const int last =
                                               first + std::min (samplesPerCheck, context.end - first);
                                           for (int i = first; i < last; ++i)
                                               out[i] = (bass[i] + mid[i]) + high[i];
                                           first = last;
                                       }
                                   });
}

} // namespace tarnwell

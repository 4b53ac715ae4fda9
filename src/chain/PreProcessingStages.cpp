/*
 * Runs the first four stages of a mastering job over one shared MasteringContext. findCullValue
 * builds a level histogram of every source sample and picks a cull value from it. normalise clips
 * each channel at that value and scales it into normalisedInput. splitBands runs the bass, mid and
 * high groups of a FastBandSplitter over normalisedInput into the three band buffers. realign then
 * shifts each band down by settings.taps samples. Each stage reads what the one before it wrote,
 * so they must run in that order. Each stage checks for cancellation between pieces of work.
 */
#include "chain/PreProcessingStages.h"

#include "chain/FastBandSplitter.h"
#include "common/DiagnosticLog.h"
#include "passes/ChannelPasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarnwell
{

namespace
{
    // With 400 bins per unit, the 800 ordinary bins cover magnitudes 0 to 2.0 in steps of 0.0025;
    // every magnitude of 2.0 or more lands in index 800.
    constexpr int histogramBins = 800;
    constexpr float binsPerUnit = 400.0f;

    using Histogram = std::array<std::int64_t, histogramBins + 1>; // the last counter is the overflow

    std::int64_t cullLimitFor (std::int64_t totalSamples)
    {
        // Truncated 0.3 % of the samples: 1,000,000 samples give a limit of 3000, and fewer than
        // 334 samples give 0.
        return (std::int64_t) ((double) totalSamples * 0.003);
    }

    /** Samples between two looks at whether the job is to stop, in the stages
        that do not run through PassProgress. */
    constexpr int samplesPerCheck = 1 << 16;

    Histogram channelHistogram (const float* samples, int numSamples, const JobProgress* progress)
    {
        Histogram counts{};
        for (int first = 0; first < numSamples;)
        {
            if (progress != nullptr)
                progress->throwIfCancelled();

            // last never passes numSamples: with 100000 samples the pieces are 0..65536 and
            // 65536..100000, with a cancellation check before each.
            const int last = first + std::min (samplesPerCheck, numSamples - first);
            for (int i = first; i < last; ++i)
            {
                const float magnitude = std::abs (PreProcessingStages::finiteOrSilent (samples[i]));
                // The min caps the index at 800: a magnitude of 0.51 gives floor(204.0) = 204, and
                // 2.0 or above gives 800.
                const auto bin = (size_t) std::floor (std::min (magnitude, 2.0f) * binsPerUnit);
                ++counts[bin];
            }
            first = last;
        }
        return counts;
    }

    /** The counts of all channels; the channels are counted two at a time. */
    Histogram levelHistogram (const juce::AudioBuffer<float>& source, const JobProgress* progress)
    {
        // Each channel gets its own histogram, so channels counted at the same time never touch
        // the same counters; they are summed only after forEachChannel returns.
        std::vector<Histogram> channelCounts ((size_t) source.getNumChannels());
        ChannelPasses::forEachChannel (source.getNumChannels(),
                                       [&] (int ch, bool)
                                       {
                                           channelCounts[(size_t) ch] = channelHistogram (
                                               source.getReadPointer (ch), source.getNumSamples(), progress);
                                       });

        Histogram counts{};
        for (const auto& channel : channelCounts)
            for (size_t bin = 0; bin < counts.size(); ++bin)
                counts[bin] += channel[bin];
        return counts;
    }

    struct GroupPass
    {
        BandGroup group;
        const char* name;
        const char* stageText;
    };

    constexpr std::array<GroupPass, 3> groupPasses{{
        {BandGroup::bass, "bass", "EQ bass bands channel "},
        {BandGroup::mid, "mid", "EQ mid bands channel "},
        {BandGroup::high, "high", "EQ high bands channel "},
    }};

    /** stageProgress during the band passes: a third of the stage per group. */
    float splitStageProgress (BandGroup group, float position, int ch, int numChannels)
    {
        // The share of channels done plus the position within the current one: position 0.5 on
        // channel 1 of 2 gives 0.75.
        const float channelPart = (position + 1.0f) * (float) ch / (float) numChannels;
        switch (group)
        {
            case BandGroup::bass:
                return channelPart / 3.0f;
            case BandGroup::mid:
                // Mid starts at a third, so that 0.75 becomes 0.25 + 0.333333 = 0.583333.
                return (float) ((double) (channelPart / 3.0f) + 0.333333);
            case BandGroup::high:
                break;
        }
        return (float) ((double) channelPart / 3.0 + 0.6666666);
    }
} // namespace

PreProcessingStages::PreProcessingStages (MasteringContext& c)
    : context (c)
{
}

float PreProcessingStages::scanCullValue (const juce::AudioBuffer<float>& source, const JobProgress* progress)
{
    const auto counts = levelHistogram (source, progress);
    // The limit is taken over all channels together, matching the summed histogram.
    const auto limit = cullLimitFor ((std::int64_t) source.getNumChannels() * source.getNumSamples());

    std::int64_t sum = 0;
    float cullValue = 0.0f;
    // Walks down from the top ordinary bin, so the overflow counter at index 800 is never added to
    // sum. cullValue keeps the edge of the last bin reached before sum passes the limit. With a
    // limit of 3000, bins 799..600 holding 2000 and bin 599 holding 1500, the result is 600 / 400
    // = 1.5. If bin 799 alone passes the limit, the result is 0. An empty source has limit 0 and
    // sum 0, so the walk reaches bin 0 and also returns 0.
    for (int bin = histogramBins - 1; bin >= 0; --bin)
    {
        sum += counts[(size_t) bin];
        if (sum > limit)
            break;
        cullValue = (float) bin / binsPerUnit;
    }
    return cullValue;
}

float PreProcessingStages::usableCullValue (float scannedCullValue)
{
    // A cull value of 0 becomes 800 / 400 = 2.0, the top of the histogram, so normalise never
    // divides by 0.
    return scannedCullValue > 0.0f ? scannedCullValue : (float) histogramBins / binsPerUnit;
}

float PreProcessingStages::findCullValue()
{
    auto& progress = context.progress;
    progress.beginStage ("Optical compression processing");
    // The stage counts as one unit of work before the scan begins.
    progress.workCounter.fetch_add (1);

    const auto total = (std::int64_t) context.numChannels * context.numSamples;
    DiagnosticLog::line ("samples to cull : ", total);
    DiagnosticLog::line ("cull samples limit : ", cullLimitFor (total));

    const float cullValue = usableCullValue (scanCullValue (context.source, &progress));
    DiagnosticLog::line ("Cull value linear : ", cullValue);
    DiagnosticLog::line ("Normalising");
    return cullValue;
}

void PreProcessingStages::normalise (float cullValue)
{
    auto& progress = context.progress;
    progress.beginStage ("Normalisation processing");

    // The gain puts a sample clipped at cullValue at 0.92: a cull value of 0.5 gives a gain of
    // 1.84.
    const auto gain = (float) (0.92 / (double) cullValue);
    const auto outputs = MasteringContext::writePointers (context.normalisedInput);

    ChannelPassPlan plan;
    plan.stageText = "Normalisation processing";
    plan.numbered = false;
    plan.stageProgressPerSample = [channels = context.numChannels] (float position, int ch)
    { return (position + 1.0f) * (float) ch / (float) channels; };

    ChannelPasses (progress, context.numSamples, context.numChannels, context.start, context.end)
        .run (plan,
              [&] (int ch, PassProgress& pass)
              {
                  const auto* in = context.source.getReadPointer (ch);
                  auto* out = outputs[(size_t) ch];
                  pass.runForward (context.start, context.end,
                                   [&] (int i)
                                   {
                                       const float x = finiteOrSilent (in[i]);
                                       // Clipping is symmetric around 0: with cull 0.5, an input
                                       // of -0.7 becomes -0.5 and then -0.92 after the gain.
                                       const float clipped =
                                           x > 0.0f ? std::min (cullValue, x) : std::max (-cullValue, x);
                                       out[i] = clipped * gain;
                                   });
              });
}

void PreProcessingStages::splitBands (const CrossoverBank& bank)
{
    auto& progress = context.progress;
    // The stage opens with the bass group's text for channel 0.
    progress.beginStage (juce::String (groupPasses[0].stageText) + "0");

    const FastBandSplitter splitter (bank);
    // One ChannelPasses object serves all three groups in turn.
    ChannelPasses passes (progress, context.numSamples, context.numChannels, context.start, context.end);

    for (const auto& groupPass : groupPasses)
    {
        for (int ch = 0; ch < context.numChannels; ++ch)
            DiagnosticLog::line ("Processing ", groupPass.name, " on channel ", ch);

        // The group picks which of the three band buffers receives the split.
        auto& band = groupPass.group == BandGroup::bass  ? context.bassBand
                     : groupPass.group == BandGroup::mid ? context.midBand
                                                         : context.highBand;

        ChannelPassPlan plan;
        plan.stageText = groupPass.stageText;
        plan.stageProgressPerSample =
            [group = groupPass.group, channels = context.numChannels] (float position, int ch)
        { return splitStageProgress (group, position, ch, channels); };

        const auto outputs = MasteringContext::writePointers (band);

        passes.run (plan,
                    [&] (int ch, PassProgress& pass)
                    {
                        // The splitter reports each stretch it has finished as its last index and
                        // a count, which pass.advance turns into progress.
                        splitter.split (groupPass.group, context.normalisedInput.getReadPointer (ch),
                                        outputs[(size_t) ch], context.start, context.end,
                                        [&pass] (int lastIndex, int count)
                                        { pass.advance (lastIndex, count); });
                    });
    }
}

void PreProcessingStages::realign()
{
    auto& progress = context.progress;
    progress.beginStage ("Re aligning post filter");

    realignBand (context.bassBand);
    // Each finished band moves the stage on by a third.
    progress.stageProgress.store (0.33333f);
    realignBand (context.midBand);
    progress.stageProgress.store (0.666666f);
    realignBand (context.highBand);
}

void PreProcessingStages::realignBand (juce::AudioBuffer<float>& band)
{
    // band[j] := band[j + K] for 0 <= j < N, ascending, which is what memmove does;
    // the last K samples keep their values.
    const int n = context.numSamples;
    // k is the shift, settings.taps samples.
    const int k = context.settings.taps;
    const auto channels = MasteringContext::writePointers (band);

    // In pieces, front to back, so that the job can stop between them; moving the
    // samples down piece by piece from the front is the same as one memmove.
    ChannelPasses::forEachChannel ((int) channels.size(),
                                   [&] (int ch, bool)
                                   {
                                       auto* samples = channels[(size_t) ch];
                                       for (int first = 0; first < n;)
                                       {
                                           // Once a check throws, the channels already shifted
                                           // stay shifted and the others keep their old alignment.
                                           context.progress.throwIfCancelled();
                                           const int count = std::min (samplesPerCheck, n - first);
                                           std::memmove (samples + first, samples + first + k,
                                                         (size_t) count * sizeof (float));
                                           first += count;
                                       }
                                   });

    if (n > 0)
        context.progress.passProgress.store (((float) (n - 1) / (float) n) * (float) channels.size() * 0.5f);
    // Each channel of the band counts as one unit of work.
    context.progress.workCounter.fetch_add ((int) channels.size());
}

} // namespace tarnwell

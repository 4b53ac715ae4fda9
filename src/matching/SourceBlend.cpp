#include "matching/SourceBlend.h"

#include "chain/FinishingChain.h"
#include "chain/FirFilter.h"
#include "chain/StereoBassFocus.h"
#include "common/DiagnosticLog.h"
#include "outputstage/LoudnessMeasurement.h"
#include "passes/ChannelPasses.h"
#include "passes/Decibels.h"
#include "passes/LargeBuffers.h"
#include "passes/PassProgress.h"
#include "passes/TrackMemory.h"
#include "passes/WidestVectors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tarnwell
{

namespace
{
    /** Samples of one channel worked on between two looks at whether to stop. */
    constexpr int piece = 1 << 12;

    bool isCancelled (const std::atomic<bool>* cancel)
    {
        return cancel != nullptr && cancel->load (std::memory_order_relaxed);
    }

    /** Outputs formed at once by highPassOutputs; piece is a multiple of it. */
    constexpr int outputsSideBySide = 32;

    /** outputs[j] := c[0] x[j + K] + c[1] x[j + 1] + ... + c[K - 1] x[j + K - 1]
        for 0 <= j < count, where x is inputs, which runs at least
        outputsSideBySide values past x[count + K - 1]. Each sum is formed in
        that order, the order of the chain's FIR filter (its newest input first,
        then the oldest onwards), every step rounded on its own: many outputs
        are formed side by side in vector registers, as wide as the machine
        allows, and every width gives the same bits. */
    TARNWELL_WIDEST_VECTORS void highPassOutputs (const double* inputs, const double* c, int k,
                                                  double* outputs, int count)
    {
        for (int o = 0; o < count; o += outputsSideBySide)
        {
            const double* x = inputs + o;
            double sums[outputsSideBySide];
            for (int v = 0; v < outputsSideBySide; ++v)
                sums[v] = 0.0 + x[v + k] * c[0];

            for (int t = 1; t < k; ++t)
            {
                const double tap = c[t];
                for (int v = 0; v < outputsSideBySide; ++v)
                    sums[v] = sums[v] + x[v + t] * tap;
            }

            const int valid = std::min (outputsSideBySide, count - o);
            for (int v = 0; v < valid; ++v)
                outputs[o + v] = sums[v];
        }
    }

    juce::String cancelled()
    {
        return "cancelled";
    }

    /** The integrated loudness of audio over range, or nothing when cancelled. A
        meter that refuses the audio gives minus infinity, as silence does. */
    std::optional<double> integratedLufs (const juce::AudioBuffer<float>& audio, juce::Range<int> range,
                                          double sampleRate, const std::atomic<bool>* cancel)
    {
        LoudnessMeasurement meter (audio.getNumChannels(), sampleRate,
                                   LoudnessMeasurement::Extent::integratedOnly);
        for (int first = range.getStart(); first < range.getEnd(); first += piece)
        {
            if (isCancelled (cancel))
                return std::nullopt;
            if (!meter.add (audio, first, std::min (piece, range.getEnd() - first)))
                return -INFINITY;
            TrackMemory::boundResident();
        }
        return meter.integratedLufs().value_or (-INFINITY);
    }

    /** The sum of the squares of every channel over range, channel after channel. */
    double energy (const juce::AudioBuffer<float>& audio, juce::Range<int> range)
    {
        double total = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* samples = audio.getReadPointer (ch);
            double sum = 0.0;
            for (int i = range.getStart(); i < range.getEnd(); ++i)
                sum = sum + (double) samples[i] * (double) samples[i];
            total = total + sum;
        }
        return total;
    }
} // namespace

SourceBlend::SourceBlend (const MasteringSettings& jobSettings, juce::Range<int> workedRange, double rate)
    : settings (jobSettings)
    , range (workedRange)
    , sampleRate (rate)
    , finishingLead (finishingLeadFor (jobSettings, rate, workedRange.getLength()))
{
}

int SourceBlend::finishingLeadFor (const MasteringSettings& jobSettings, double rate, int rangeLength)
{
    FinishingChain::ChannelUnits units;
    {
        // The units say what they are when configured; the chain has said it already.
        const DiagnosticLog::ScopedMute mute;
        FinishingChain::configure (units, rate, jobSettings);
    }

    // A unit delays by L - 1 samples (by 1 when L is 1); the stage then moves the
    // range back by L, unless the range is no longer than L.
    int total = 0;
    for (const int length : {units.loudness.getLookAheadSamples(), units.master.getLookAheadSamples(),
                             units.brickwall.getLookAheadSamples(), units.shaping.getLookAheadSamples()})
    {
        const int delay = length >= 2 ? length - 1 : length;
        const int shift = length > 0 && rangeLength > length ? length : 0;
        total += shift - delay;
    }
    return total;
}

SourceBlend SourceBlend::forJob (const MasteringInput& input)
{
    return SourceBlend (MasteringSettings::fromParameters (input.parameters),
                        MasteringJob::workedRange (input.selectionOnly, input.selectionStart,
                                                   input.selectionEnd, input.source.getNumSamples()),
                        input.sampleRate);
}

bool SourceBlend::leavesOutput (double blendPercent)
{
    return !(blendPercent < 100.0);
}

juce::Range<int> SourceBlend::shareRange (int numSamples) const
{
    // Output j holds band sample j + e, e the finishing chain's lead, and band
    // samples F <= m < G - K are the ones the split reached.
    const int start = std::clamp (range.getStart(), 0, numSamples);
    const int end = std::clamp (range.getEnd(), start, numSamples);
    const int first = std::clamp (start - finishingLead, start, end);
    return {first, std::clamp (end - settings.taps - finishingLead, first, end)};
}

SourceBlend::Result SourceBlend::run (const juce::AudioBuffer<float>& source,
                                      const AudioBufferPtr& chainOutput, double blendPercent,
                                      const std::atomic<bool>* cancel) const
{
    if (leavesOutput (blendPercent))
        return {chainOutput, 0.0, {}};

    if (chainOutput == nullptr || chainOutput->getNumChannels() != source.getNumChannels() ||
        chainOutput->getNumSamples() != source.getNumSamples())
        return {nullptr, 0.0, "The chain's output does not match the track it came from."};

    if (!FirFilter (settings.taps, sampleRate, settings.lowCutHz).isValid())
        return {nullptr, 0.0,
                "The sample rate of this track (" + juce::String (sampleRate, 0) +
                    " Hz) is too low to blend."};

    auto blend = std::make_shared<juce::AudioBuffer<float>> (
        LargeBuffers::silent (source.getNumChannels(), source.getNumSamples()));

    if (!prepareSource (source, *blend, cancel))
        return {nullptr, 0.0, cancelled()};

    const double gain = matchingGain (*chainOutput, *blend, cancel);
    if (std::isnan (gain))
        return {nullptr, 0.0, cancelled()};

    const double outputWeight = std::max (0.0, blendPercent) / 100.0;
    if (!mix (*chainOutput, *blend, outputWeight, (1.0 - outputWeight) * gain, cancel))
        return {nullptr, 0.0, cancelled()};

    return {std::move (blend), gain, {}};
}

bool SourceBlend::prepareSource (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& prepared,
                                 const std::atomic<bool>* cancel) const
{
    const auto share = shareRange (source.getNumSamples());
    const auto outputs = MasteringContext::writePointers (prepared);

    ChannelPasses::forEachChannel (
        source.getNumChannels(), [&] (int ch, bool)
        { highPassChannel (source.getReadPointer (ch), outputs[(size_t) ch], share, cancel); });
    if (isCancelled (cancel))
        return false;

    if (source.getNumChannels() == 2 && settings.monoBassHz > 0.0f)
    {
        // The focus looks at no flag of ours; it is one pass of a second-order section.
        JobProgress focusProgress;
        PassProgress pass (focusProgress, source.getNumSamples(), false);
        StereoBassFocus::focus (outputs[0], outputs[1], share.getStart(), share.getEnd(),
                                (double) settings.monoBassHz / sampleRate, pass);
    }
    return !isCancelled (cancel);
}

void SourceBlend::highPassChannel (const float* source, float* prepared, juce::Range<int> share,
                                   const std::atomic<bool>* cancel) const
{
    // The chain's high-pass fed from the range's start: its output when source
    // sample m + K goes in, which the band buffers' re-alignment moves to m, is
    // formed from source samples m + 1 to m + K; output sample j holds band
    // sample m = j + e.
    const FirFilter highPass (settings.taps, sampleRate, settings.lowCutHz);
    const auto& taps = highPass.getCoefficients();
    const int k = settings.taps;
    std::vector<double> inputs ((size_t) (piece + k + outputsSideBySide), 0.0);
    std::vector<double> outputs ((size_t) piece);

    for (int first = share.getStart(); first < share.getEnd(); first += piece)
    {
        if (isCancelled (cancel))
            return;

        const int count = std::min (piece, share.getEnd() - first);
        const float* band = source + first + finishingLead;
        for (int u = 0; u <= count + k - 1; ++u)
            inputs[(size_t) u] = band[u];
        std::fill (inputs.begin() + count + k, inputs.end(), 0.0);

        highPassOutputs (inputs.data(), taps.data(), k, outputs.data(), count);
        for (int j = 0; j < count; ++j)
            prepared[first + j] = (float) outputs[(size_t) j];
        TrackMemory::boundResident();
    }
}

double SourceBlend::matchingGain (const juce::AudioBuffer<float>& output,
                                  const juce::AudioBuffer<float>& prepared,
                                  const std::atomic<bool>* cancel) const
{
    const auto measured =
        shareRange (output.getNumSamples()).withEnd (std::clamp (range.getEnd(), 0, output.getNumSamples()));

    std::array<std::optional<double>, 2> lufs;
    ChannelPasses::forEachChannel (2,
                                   [&] (int which, bool) {
                                       lufs[(size_t) which] = integratedLufs (which == 0 ? output : prepared,
                                                                              measured, sampleRate, cancel);
                                   });
    if (!lufs[0].has_value() || !lufs[1].has_value())
        return NAN;

    if (std::isfinite (*lufs[0]) && std::isfinite (*lufs[1]))
        return dbToGain (*lufs[0] - *lufs[1]);

    const double outputEnergy = energy (output, measured);
    const double sourceEnergy = energy (prepared, measured);
    if (!(outputEnergy > 0.0) || !(sourceEnergy > 0.0))
        return 0.0;
    return std::sqrt (outputEnergy / sourceEnergy);
}

bool SourceBlend::mix (const juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& prepared,
                       double outputWeight, double sourceWeight, const std::atomic<bool>* cancel) const
{
    const auto blends = MasteringContext::writePointers (prepared);
    const int n = output.getNumSamples();

    ChannelPasses::forEachChannel (output.getNumChannels(),
                                   [&] (int ch, bool)
                                   {
                                       const auto* chain = output.getReadPointer (ch);
                                       auto* blend = blends[(size_t) ch];
                                       for (int first = 0; first < n; first += piece)
                                       {
                                           if (isCancelled (cancel))
                                               return;
                                           const int last = std::min (n, first + piece);
                                           for (int i = first; i < last; ++i)
                                               blend[i] = (float) (outputWeight * (double) chain[i] +
                                                                   sourceWeight * (double) blend[i]);
                                           TrackMemory::boundResident();
                                       }
                                   });
    return !isCancelled (cancel);
}

} // namespace tarnwell

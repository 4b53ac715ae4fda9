/*
 * Prepares short excerpts of a source once, then runs the full mastering job on them for given
 * control positions and reports the loudness change, the true peak and the joined output. The
 * constructor either takes the whole range when it is short or splits it into excerptCount equal
 * parts and takes each part's loudest window with lead and tail around it. It then measures the
 * excerpts' combined integrated loudness over their measured ranges only. run() repeats the job
 * per excerpt and meters the same ranges, so lead and tail are processed but never counted in the
 * figures.
 */
#include "assist/ExcerptTrials.h"

#include "chain/MasteringJob.h"
#include "chain/PreProcessingStages.h"
#include "common/DiagnosticLog.h"
#include "outputstage/LoudnessMeasurement.h"
#include "passes/LargeBuffers.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarnwell
{

namespace
{
    // Rounds to the nearest sample: 0.1 s at 44100 Hz gives 4410.
    int samplesOf (double seconds, double sampleRate)
    {
        return (int) std::lround (seconds * sampleRate);
    }

    /** Between two excerpts' outputs: the step from one to the next would make
        true peaks that neither has. */
    constexpr double gapSeconds = 0.05;

    /** parts, each a buffer and its measured range, one after the other with a
        gap of silence between. */
    juce::AudioBuffer<float> joined (const std::vector<std::tuple<juce::AudioBuffer<float>, int, int>>& parts,
                                     int gap)
    {
        // The gap goes only between parts: three parts of 100 samples with a gap of 10 give 320.
        int length = 0;
        for (const auto& [audio, from, to] : parts)
            length += (length > 0 ? gap : 0) + (to - from);
        // Channels come from the first part; with no parts the result has no channels and no
        // samples.
        const int channels = parts.empty() ? 0 : std::get<0> (parts.front()).getNumChannels();
        juce::AudioBuffer<float> all (channels, length);
        all.clear();
        int at = 0;
        for (const auto& [audio, from, to] : parts)
        {
            for (int ch = 0; ch < channels; ++ch)
                all.copyFrom (ch, at, audio, ch, from, to - from);
            // at also steps past a gap after the last part, which is never written because length
            // leaves it out.
            at += (to - from) + gap;
        }
        return all;
    }

    /** The start of the window of length samples within [from, to) whose energy
        is highest, looked for in steps of a tenth of a second. */
    int loudestWindow (const juce::AudioBuffer<float>& source, int from, int to, int length,
                       double sampleRate)
    {
        // Windows start only on step boundaries, every 4410 samples at 44100 Hz.
        const int step = std::max (1, samplesOf (0.1, sampleRate));
        std::vector<double> stepEnergies;
        // A last piece shorter than a step is left out, so the very end of [from, to) never
        // counts.
        for (int first = from; first + step <= to; first += step)
        {
            double energy = 0.0;
            for (int ch = 0; ch < source.getNumChannels(); ++ch)
            {
                const auto* x = source.getReadPointer (ch) + first;
                for (int i = 0; i < step; ++i)
                    energy += (double) x[i] * x[i];
            }
            stepEnergies.push_back (energy);
        }

        // The window is rounded down to whole steps, at least one: 5 s at 44100 Hz is 220500
        // samples, 50 steps.
        const int stepsPerWindow = std::max (1, length / step);
        int best = 0;
        // Starting below zero lets an all-silent range still pick its first window; with fewer
        // steps than a window needs, from itself is returned.
        double bestEnergy = -1.0;
        for (int k = 0; k + stepsPerWindow <= (int) stepEnergies.size(); ++k)
        {
            double energy = 0.0;
            for (int j = k; j < k + stepsPerWindow; ++j)
                energy += stepEnergies[(size_t) j];
            if (energy > bestEnergy)
            {
                bestEnergy = energy;
                best = k;
            }
        }
        return from + best * step;
    }

    juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& source, int from, int to)
    {
        juce::AudioBuffer<float> part (source.getNumChannels(), to - from);
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, source, ch, from, to - from);
        return part;
    }
} // namespace

// The cull value is scanned from the whole source, not from the excerpts, and every run passes
// this one value to each excerpt's job.
ExcerptTrials::ExcerptTrials (const juce::AudioBuffer<float>& source, double rate, int start, int end)
    : sampleRate (rate)
    , cullValue (PreProcessingStages::usableCullValue (PreProcessingStages::scanCullValue (source)))
{
    pick (source, start, end);

    std::vector<std::unique_ptr<LoudnessMeasurement>> meters;
    std::vector<const LoudnessMeasurement*> list;
    for (const auto& excerpt : excerpts)
    {
        meters.push_back (std::make_unique<LoudnessMeasurement> (
            excerpt.audio.getNumChannels(), sampleRate, LoudnessMeasurement::Extent::integratedOnly));
        // A meter that is not valid gets no audio but is still listed.
        if (meters.back()->isValid())
            meters.back()->add (excerpt.audio, excerpt.measuredStart,
                                excerpt.measuredEnd - excerpt.measuredStart);
        list.push_back (meters.back().get());
    }
    // Only the measured ranges are metered, so this figure and run()'s cover the same samples and
    // their difference is the job's loudness change.
    sourceLufs = LoudnessMeasurement::integratedLufsOf (list);
}

void ExcerptTrials::pick (const juce::AudioBuffer<float>& source, int start, int end)
{
    const int length = samplesOf (excerptSeconds, sampleRate);
    const int lead = samplesOf (leadSeconds, sampleRate);
    const int tail = samplesOf (tailSeconds, sampleRate);

    // When the range is no longer than excerptCount full excerpts with lead and tail, the whole
    // range becomes a single excerpt, measured throughout.
    if (end - start <= excerptCount * (length + lead + tail))
    {
        excerpts.push_back ({copyOf (source, start, end), 0, end - start});
        return;
    }

    // Integer division can leave up to excerptCount - 1 samples at the end unsearched.
    const int third = (end - start) / excerptCount;
    for (int j = 0; j < excerptCount; ++j)
    {
        const int from = start + j * third;
        const int window = loudestWindow (source, from, from + third, length, sampleRate);
        // Lead and tail are clipped at the source's ends, so the measured start can be shorter
        // than lead: a window at 1000 with a lead of 4410 gives first 0 and measured start 1000.
        const int first = std::max (0, window - lead);
        const int last = std::min (source.getNumSamples(), window + length + tail);
        excerpts.push_back ({copyOf (source, first, last), window - first, window - first + length});
    }
}

std::optional<ExcerptTrials::Outcome> ExcerptTrials::run (const ParameterValues& positions,
                                                          const std::atomic<bool>* cancel) const
{
    // Without a finite source loudness there is nothing to compare against, so no trial runs.
    if (!sourceLufs.has_value() || !std::isfinite (*sourceLufs))
        return std::nullopt;

    // Keeps the per-excerpt jobs out of the diagnostic log while this trial runs.
    const DiagnosticLog::ScopedMute quiet;
    Outcome outcome;
    std::vector<std::unique_ptr<LoudnessMeasurement>> meters;
    std::vector<const LoudnessMeasurement*> list;
    double peak = -INFINITY;
    std::vector<std::tuple<juce::AudioBuffer<float>, int, int>> outputs;

    for (const auto& excerpt : excerpts)
    {
        // Cancel is checked only between excerpts; a job already running finishes first.
        if (cancel != nullptr && cancel->load())
            return std::nullopt;

        JobProgress progress;
        MasteringInput input{excerpt.audio, sampleRate, false, 0.0, 0.0, positions, cullValue};
        auto output = LargeBuffers::silent (excerpt.audio.getNumChannels(), excerpt.audio.getNumSamples());
        // A non-empty string from the job is an error; an error, a cancel or a failed measurement
        // ends the whole trial with no outcome.
        if (MasteringJob (input, progress).run (output).isNotEmpty())
            return std::nullopt;

        meters.push_back (std::make_unique<LoudnessMeasurement> (output.getNumChannels(), sampleRate,
                                                                 LoudnessMeasurement::Extent::everything));
        auto& meter = *meters.back();
        if (!meter.isValid() ||
            !meter.add (output, excerpt.measuredStart, excerpt.measuredEnd - excerpt.measuredStart))
            return std::nullopt;
        // The peak is the highest true peak over all excerpts; it stays at minus infinity when no
        // meter has figures.
        if (const auto figures = meter.figures(); figures.has_value())
            peak = std::max (peak, figures->truePeakDbtp);
        list.push_back (&meter);
        outputs.emplace_back (std::move (output), excerpt.measuredStart, excerpt.measuredEnd);
    }

    const auto lufs = LoudnessMeasurement::integratedLufsOf (list);
    if (!lufs.has_value())
        return std::nullopt;
    // Positive means the positions made the excerpts louder: a source at -18 LUFS and output at
    // -14 give 4 dB.
    outcome.loudnessShiftDb = *lufs - *sourceLufs;
    outcome.truePeakDbtp = peak;
    outcome.excerptsLufs = *lufs;
    // The outputs are cut to their measured ranges and joined with 50 ms of silence between them.
    outcome.output = joined (outputs, samplesOf (gapSeconds, sampleRate));
    return outcome;
}

} // namespace tarnwell

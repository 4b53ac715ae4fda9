/*
 * Turns the mastering chain's output into a deliverable: it checks the rate and the converted
 * length, converts the rate or copies the audio, then finish analyses the true-peak limiter, lets
 * the loudness targeter choose a pre-gain, has the limiter verify its curve and applies gain and
 * curve in place. Progress moves through 0 to 0.4 for conversion, 0.6 after analysis, 0.85 after
 * targeting and 1 at the end. Every failure returns a Result with only error set, "cancelled" when
 * the cancel flag was the cause.
 */
#include "outputstage/OutputStage.h"

#include "outputstage/LoudnessTargeter.h"
#include "outputstage/SampleRateConverter.h"
#include "outputstage/TruePeakLimiter.h"
#include "passes/Decibels.h"
#include "passes/LargeBuffers.h"
#include "passes/TrackLength.h"
#include "passes/TrackMemory.h"

#include <cmath>
#include <optional>
#include <utility>

namespace tarnwell
{

namespace
{
    // The same text the header promises for a cancelled run, so callers can tell cancellation from
    // other failures.
    const juce::String cancelledText ("cancelled");

    void report (std::atomic<float>* progress, float value)
    {
        if (progress != nullptr)
            progress->store (value);
    }

    OutputStage::Result failure (const juce::String& why)
    {
        // The audio stays empty and the report keeps its defaults.
        OutputStage::Result result;
        result.error = why;
        return result;
    }

    /** The stage's input at the output rate: converted, or a copy. */
    std::optional<juce::AudioBuffer<float>> atOutputRate (const juce::AudioBuffer<float>& processed,
                                                          double fromRate, double toRate,
                                                          const std::atomic<bool>* cancel,
                                                          std::atomic<float>* progress)
    {
        if (fromRate == toRate)
            return LargeBuffers::copyOf (processed);

        // The converter writes into this local counter, which is read only once conversion
        // returns, so progress jumps from 0 to the conversion's share of 0.4 rather than moving
        // during it.
        std::atomic<float> conversionProgress{0.0f};
        auto converted = SampleRateConverter::convert (processed, fromRate, toRate, cancel,
                                                       progress != nullptr ? &conversionProgress : nullptr);
        report (progress, 0.4f * conversionProgress.load());
        return converted;
    }

    /** The report's settings, before any work. */
    OutputStage::Result started (double sampleRate, double outputRate, const OutputSettings& settings)
    {
        OutputStage::Result result;
        result.report.ceilingDbtp = settings.ceilingDbtp;
        result.report.target = settings.target;
        result.report.sampleRate = outputRate;
        // An exact comparison: any difference between the rates counts as a conversion.
        result.report.converted = outputRate != sampleRate;
        return result;
    }

    juce::String invalidRate (double sampleRate)
    {
        return "The sample rate " + juce::String (sampleRate) + " is not valid.";
    }
} // namespace

OutputStage::Result OutputStage::run (const juce::AudioBuffer<float>& processed, double sampleRate,
                                      const OutputSettings& settings, const std::atomic<bool>* cancel,
                                      std::atomic<float>* progress)
{
    if (!std::isfinite (sampleRate) || sampleRate <= 0.0)
        return failure (invalidRate (sampleRate));

    const double outputRate = settings.rateFor (sampleRate);
    // The converted length is checked before any work, so a master too long at the output rate
    // fails before conversion starts.
    if (const auto fits = TrackLength::checkMaster (
            SampleRateConverter::convertedLength (processed.getNumSamples(), sampleRate, outputRate),
            outputRate);
        fits.failed())
        return failure (fits.getErrorMessage());

    report (progress, 0.0f);
    auto audio = atOutputRate (processed, sampleRate, outputRate, cancel, progress);
    // Without a cancel the cause is taken to be the converter refusing these rates or this length.
    if (!audio.has_value())
        return failure (cancel != nullptr && cancel->load()
                            ? cancelledText
                            : "The audio cannot be converted from " + juce::String (sampleRate) + " Hz to " +
                                  juce::String (outputRate) + " Hz.");
    return finish (std::move (*audio), started (sampleRate, outputRate, settings), settings, cancel,
                   progress);
}

OutputStage::Result OutputStage::run (juce::AudioBuffer<float>&& processed, double sampleRate,
                                      const OutputSettings& settings, const std::atomic<bool>* cancel,
                                      std::atomic<float>* progress)
{
    if (!std::isfinite (sampleRate) || sampleRate <= 0.0)
        return failure (invalidRate (sampleRate));
    // Conversion makes a new buffer anyway, so taking processed's samples gains nothing; the
    // copying overload does the work.
    if (settings.rateFor (sampleRate) != sampleRate)
        return run (std::as_const (processed), sampleRate, settings, cancel, progress);

    report (progress, 0.0f);
    // processed's own samples are moved in and become the result's, with no copy.
    return finish (std::move (processed), started (sampleRate, sampleRate, settings), settings, cancel,
                   progress);
}

OutputStage::Result OutputStage::finish (juce::AudioBuffer<float> audio, Result result,
                                         const OutputSettings& settings, const std::atomic<bool>* cancel,
                                         std::atomic<float>* progress)
{
    const double outputRate = result.report.sampleRate;
    report (progress, 0.4f);

    std::optional<TruePeakLimiter> limiter;
    if (settings.ceilingDbtp.has_value())
    {
        // The limiter is analysed at the output rate, after conversion, since the rate changes
        // where true peaks lie.
        limiter.emplace (*settings.ceilingDbtp, outputRate);
        if (!limiter->analyse (audio, cancel))
            return failure (cancelledText);
        // With a target, the targeter computes the curve for each gain it tries.
        if (settings.target.isOff())
            limiter->computeGains (1.0);
    }
    report (progress, 0.6f);

    double preGain = 1.0;
    std::optional<LoudnessTargeter> targeter;
    if (!settings.target.isOff())
    {
        // The targeter points at audio, which stays alive in this function until it is moved into
        // the result after the targeter's last use.
        targeter = LoudnessTargeter::measure (audio, outputRate, cancel);
        const auto outcome =
            targeter.has_value()
                ? targeter->find (settings.target, limiter.has_value() ? &*limiter : nullptr, cancel)
                : std::nullopt;
        if (!outcome.has_value())
            return failure (cancel != nullptr && cancel->load()
                                ? cancelledText
                                : juce::String ("The loudness cannot be measured."));
        preGain = outcome->preGain;
        result.report.targetGainDb = gainToDb (preGain);
        result.report.targetReached = outcome->reached;
        result.report.achievedLufs = outcome->achievedLufs;
        result.report.loudnessMeasurements = outcome->measurements;
    }
    report (progress, 0.85f);

    if (limiter.has_value())
    {
        bool cancelled = false;
        // verify reports through changed whether the curve differs from the one the targeter
        // measured; cancelled is set separately, since a false return alone does not tell a cancel
        // apart.
        const bool changed = limiter->verify (audio, preGain, cancel, cancelled);
        if (cancelled)
            return failure (cancelledText);

        // A changed curve changes the loudness, so the result is measured again at the same
        // pre-gain and judged against the whole tolerance, and the extra measurement is counted.
        if (changed && targeter.has_value())
        {
            const auto lufs = targeter->measureLimited (preGain, &*limiter, cancel);
            if (!lufs.has_value())
                return failure (cancelledText);
            result.report.achievedLufs = *lufs;
            ++result.report.loudnessMeasurements;
            result.report.targetReached =
                std::abs (*lufs - settings.target.getLufs()) <= settings.target.getToleranceLu();
        }

        // The limiter reads and writes the same buffer, applying pre-gain and curve in place.
        limiter->apply (audio, preGain, audio);
        result.report.deepestReductionDb = limiter->deepestReductionDb();
        result.report.shareLimited = limiter->shareActing();
    }
    else if (preGain != 1.0)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            auto* samples = audio.getWritePointer (ch);
            // Works in pieces from TrackMemory so a long track's buffer is gone through part by
            // part; the limiter's sample formula with a curve gain of 1 makes this path scale
            // exactly as the limited one would.
            TrackMemory::inPieces ((size_t) audio.getNumSamples(),
                                   [&] (size_t from, size_t to)
                                   {
                                       for (size_t i = from; i < to; ++i)
                                           samples[i] = TruePeakLimiter::limited (samples[i], preGain, 1.0f);
                                   });
        }
    }

    result.audio = std::move (audio);
    report (progress, 1.0f);
    return result;
}

} // namespace tarnwell

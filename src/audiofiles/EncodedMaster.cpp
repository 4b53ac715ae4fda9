/*
 * Turns a float master into an MP3 whose decoded true peak keeps the ceiling, in rounds until it
 * does or the budget runs out. write checks the request, fixes the stage's rate and turns dither
 * off, then calls encodeRound for each round. A round runs the output stage, encodes with LAME
 * into one temporary file beside the target, decodes it with the Mpg123 reader and measures peak
 * and loudness into the shared Outcome. After each round, write compares the decoded peak with the
 * ceiling and lowers the stage's ceiling for the next round; the temporary file replaces the
 * target only after the loop.
 */
#include "audiofiles/EncodedMaster.h"

#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/LameMp3Writer.h"
#include "audiofiles/Mpg123AudioFormat.h"
#include "audiofiles/UnfinishedFiles.h"
#include "common/DiagnosticLog.h"
#include "outputstage/LoudnessMeasurement.h"
#include "outputstage/OutputStage.h"
#include "outputstage/TruePeakLimiter.h"
#include "passes/Decibels.h"
#include "passes/LargeBuffers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <future>

namespace tarnwell
{

namespace
{
    // The one error text for a stop, so every step that notices cancel reports the same words.
    const juce::String cancelledText ("cancelled");

    // The rate used when settings ask for none and the source's rate is not in LAME's list.
    constexpr double mp3FallbackRate = 48000.0;

    // A null flag means the work cannot be stopped.
    bool stopRequested (const std::atomic<bool>* cancel)
    {
        return cancel != nullptr && cancel->load();
    }

    struct Decoded
    {
        double peakDbtp = 0.0;
        double lufs = 0.0;
    };

    /** The file decoded by our reader, its true peak and its loudness; nothing
        when it cannot be read or the work was cancelled (error says which). */
    std::optional<Decoded> measureDecoded (const juce::File& file, const std::atomic<bool>* cancel,
                                           juce::String& error)
    {
        const auto reader = EncodedMaster::createReader (file);
        if (reader == nullptr)
        {
            error = "The encoded file cannot be read back.";
            return std::nullopt;
        }

        // The whole decoded file is held at once, sized from the reader's length; the lambda lets
        // readInPieces stop between pieces once cancel is set.
        auto audio = LargeBuffers::audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        if (!AudioFileLoader::readInPieces (*reader, audio, audio.getNumSamples(),
                                            [cancel] { return stopRequested (cancel); }))
        {
            // A failed read is put down to cancel only if the flag is set by now; otherwise it
            // counts as a decode failure.
            error =
                stopRequested (cancel) ? cancelledText : juce::String ("The encoded file cannot be decoded.");
            return std::nullopt;
        }

        const auto peak = EncodedMaster::truePeakDbtp (audio, reader->sampleRate, cancel);
        if (!peak.has_value())
        {
            error = cancelledText;
            return std::nullopt;
        }

        LoudnessMeasurement meter (audio.getNumChannels(), reader->sampleRate,
                                   LoudnessMeasurement::Extent::integratedOnly);
        // Three failures lead to the same error: a meter that is not valid, audio it cannot add,
        // or no integrated reading.
        const auto lufs = meter.isValid() && meter.add (audio, 0, audio.getNumSamples())
                              ? meter.integratedLufs()
                              : std::nullopt;
        if (!lufs.has_value())
        {
            error = "The encoded file's loudness cannot be measured.";
            return std::nullopt;
        }
        return Decoded{*peak, *lufs};
    }

    /** The stage's report as the kept file stands: the ceiling asked for, and
        the target judged on the decoded loudness. */
    OutputReport decodedReport (OutputReport stage, const OutputSettings& settings, double decodedLufs)
    {
        // The report shows the ceiling asked for, not the stage's lowered one.
        stage.ceilingDbtp = settings.ceilingDbtp;
        if (!settings.target.isOff())
        {
            stage.achievedLufs = decodedLufs;
            // A non-finite loudness never counts as reached; with a target of -14 LUFS and 1 LU
            // tolerance, -14.8 is reached and -15.2 is not.
            stage.targetReached =
                std::isfinite (decodedLufs) &&
                std::abs (decodedLufs - settings.target.getLufs()) <= settings.target.getToleranceLu();
        }
        return stage;
    }
    /** Moves progress through one round's share of the whole. */
    class RoundProgress final
    {
    public:
        // Round r of n covers r/n to (r+1)/n; for round 1 of 3, from is 0.333, and store (0.5)
        // gives 0.5.
        RoundProgress (std::atomic<float>* p, int round, int rounds)
            : progress (p)
            , from ((float) round / (float) rounds)
            , width (1.0f / (float) rounds)
        {
        }

        void store (float fractionOfRound) const
        {
            if (progress != nullptr)
                progress->store (from + width * fractionOfRound);
        }

    private:
        std::atomic<float>* progress;
        float from;
        float width;
    };

    /** One round: the stage with stageSettings over master, encoded into file,
        decoded and measured into outcome. False when it failed (outcome's
        error says why). */
    bool encodeRound (const juce::AudioBuffer<float>& master, double sampleRate,
                      const OutputSettings& stageSettings, const juce::File& file,
                      const std::atomic<bool>* cancel, const RoundProgress& progress,
                      EncodedMaster::Outcome& outcome)
    {
        // Every failure sets outcome.error and returns false, so write can hand back outcome as it
        // stands.
        const auto fail = [&outcome] (const juce::String& why)
        {
            outcome.error = why;
            return false;
        };
        // Only the first round measures the PCM master's peak and sets the encoding headroom.
        const bool first = outcome.rounds == 0;

        std::atomic<float> stageProgress{0.0f};
        auto stage = OutputStage::run (master, sampleRate, stageSettings, cancel, &stageProgress);
        // The stage's progress fills the first half of this round's share; it is stored once,
        // after run returns.
        progress.store (0.5f * stageProgress.load());
        if (stage.failed())
            return fail (stage.error);

        // The PCM master's peak is read while LAME, which keeps one core busy, encodes it.
        std::future<std::optional<double>> masterPeak;
        if (first)
            masterPeak = std::async (
                std::launch::async, [&stage, cancel]
                { return EncodedMaster::truePeakDbtp (stage.audio, stage.report.sampleRate, cancel); });

        const auto written =
            LameMp3Writer::write (stage.audio, stage.report.sampleRate, file, outcome.encoding);
        // The future is collected before stage.audio is released, because the task reads that
        // buffer; a cancelled peak fails the round even when the file was written.
        if (masterPeak.valid())
        {
            const auto peak = masterPeak.get();
            if (!peak.has_value())
                return fail (cancelledText);
            outcome.masterPeakDbtp = *peak;
        }
        // Released once the encoder and the peak task are done with it, before the file is decoded
        // back.
        LargeBuffers::release (stage.audio);
        if (written.failed())
            return fail (written.getErrorMessage());
        if (stopRequested (cancel))
            return fail (cancelledText);
        // Encoding ends at 0.8 of the round's share; decoding and measuring take the rest.
        progress.store (0.8f);

        juce::String why;
        const auto decoded = measureDecoded (file, cancel, why);
        if (!decoded.has_value())
            return fail (why);
        progress.store (1.0f);

        // Outcome's figures change only after a round fully succeeds, so a failed round leaves the
        // previous round's figures beside the error.
        ++outcome.rounds;
        outcome.stage = stage.report;
        outcome.stageCeilingDbtp = stageSettings.ceilingDbtp;
        outcome.decodedPeakDbtp = decoded->peakDbtp;
        outcome.decodedLufs = decoded->lufs;
        // For example, a master at -1.00 dBTP that decodes at -0.70 gives 0.30 dB.
        if (first)
            outcome.encodingHeadroomDb = decoded->peakDbtp - outcome.masterPeakDbtp;

        DiagnosticLog::line (
            "Encoded round ", outcome.rounds, ": ", outcome.encoding.describe().toStdString(),
            stageSettings.ceilingDbtp.has_value()
                ? ", stage ceiling " + juce::String (*stageSettings.ceilingDbtp, 2).toStdString() + " dBTP"
                : std::string(),
            ", decoded true peak ", juce::String (decoded->peakDbtp, 2).toStdString(), " dBTP");
        return true;
    }
} // namespace

// A rate from settings wins even if LAME does not hold it, and check then reports it. Otherwise
// the source rate must equal an entry in LAME's list exactly; any other rate, such as a fractional
// one, falls back to 48000.
double EncodedMaster::rateFor (double sourceRate, const OutputSettings& settings)
{
    if (settings.outputRate.has_value())
        return *settings.outputRate;
    const auto& held = LameMp3Writer::sampleRates();
    const bool holds = std::any_of (held.begin(), held.end(), [&] (int rate) { return rate == sourceRate; });
    return holds ? sourceRate : mp3FallbackRate;
}

juce::Result EncodedMaster::check (int channels, double sourceRate, const OutputSettings& settings,
                                   const Mp3Encoding& encoding)
{
    // Checks the rate the master would actually be made at, not the source's rate.
    return LameMp3Writer::check (channels, rateFor (sourceRate, settings), encoding);
}

std::unique_ptr<juce::AudioFormatReader> EncodedMaster::createReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (!stream->openedOk())
        return nullptr;
    Mpg123AudioFormat format;
    // Ownership of the stream passes to the format; under JUCE's createReaderFor contract, the
    // true lets the format delete the stream when no reader can be made.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream.release(), true));
}

std::optional<double> EncodedMaster::truePeakDbtp (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                   const std::atomic<bool>* cancel)
{
    // The limiter's own reading: the same detector, the same edges.
    TruePeakLimiter detector (0.0, sampleRate);
    if (!detector.analyse (audio, cancel))
        return std::nullopt;
    // The detector's highest peak is a linear gain; gainToDb turns 0.891, for example, into about
    // -1.0 dBTP.
    return gainToDb (detector.getHighestPeak());
}

EncodedMaster::Outcome EncodedMaster::write (const juce::AudioBuffer<float>& master, double sampleRate,
                                             const OutputSettings& settings, const Mp3Encoding& encoding,
                                             const juce::File& target, const std::atomic<bool>* cancel,
                                             std::atomic<float>* progress, int rounds)
{
    Outcome outcome;
    outcome.encoding = encoding;
    if (const auto holds = check (master.getNumChannels(), sampleRate, settings, encoding); holds.failed())
    {
        outcome.error = holds.getErrorMessage();
        return outcome;
    }

    // The stage works on a copy with the rate fixed to rateFor's and dither off; only the copy's
    // ceiling is lowered by the rounds, so settings keeps the ceiling asked for.
    auto stageSettings = settings;
    stageSettings.outputRate = (int) rateFor (sampleRate, settings);
    stageSettings.dither = DitherMode::off;

    // Every round's file goes here; only the last one replaces the target.
    juce::TemporaryFile kept (target, juce::TemporaryFile::useHiddenFile);
    const UnfinishedFiles::Entry unfinished (kept.getFile());

    // A budget of zero or less still encodes one round.
    rounds = std::max (1, rounds);
    for (int round = 0; round < rounds; ++round)
    {
        // On failure the outcome is returned at once; JUCE's TemporaryFile deletes its file when
        // it goes out of scope, so the target stays as it was.
        if (!encodeRound (master, sampleRate, stageSettings, kept.getFile(), cancel,
                          RoundProgress (progress, round, rounds), outcome))
            return outcome;
        outcome.stage = decodedReport (outcome.stage, settings, outcome.decodedLufs);

        // Without a ceiling one round is enough, and held stays true.
        if (!settings.ceilingDbtp.has_value())
            break;
        // Take a ceiling of -1.0. A decoded peak of -0.80 gives an excess of 0.20, so it is not
        // held, and the next stage ceiling is -1.0 - 0.35 = -1.35. If that decodes at -1.02, it is
        // held, but -0.02 + 0.05 > 0, so the stage ceiling drops by 0.13 to -1.48. Only a decode
        // at -1.05 or lower ends the loop early.
        const double excessDb = outcome.decodedPeakDbtp - *settings.ceilingDbtp;
        outcome.held = excessDb <= 0.0;
        outcome.overCeilingDb = std::max (0.0, excessDb);
        if (excessDb + keptUnderDb <= 0.0)
            break;
        // The last round does not lower the ceiling, so its file and figures are the ones kept.
        if (round + 1 < rounds)
            stageSettings.ceilingDbtp = *stageSettings.ceilingDbtp - (excessDb + marginDb);
    }

    // Reached after a kept round or a spent budget; only here is the target replaced.
    if (!kept.overwriteTargetFileWithTemporary())
        outcome.error = "Cannot replace " + target.getFullPathName() + " with the new file.";
    else if (progress != nullptr)
        progress->store (1.0f);
    return outcome;
}

} // namespace tarnwell

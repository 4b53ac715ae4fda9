/*
 * Chooses tone and dynamics knob positions for a mix, through one session object per call. The
 * session first settles a loudness target and analyses the worked range, then builds a
 * ToneResponse and an ExcerptTrials that the later steps share. The tone search moves only the
 * free tone knobs and predicts the balance from the analysed spectrum, without running the chain.
 * The dynamics search then runs the chain over the excerpts once per evaluation and scores the
 * output stage's predicted cut and peak-to-loudness ratio. A last trial at the chosen positions
 * fills the outcome's predictions and the sentences for what was missed.
 */
#include "assist/MasteringAssistant.h"

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalyser.h"
#include "assist/BoundedSearch.h"
#include "assist/ExcerptTrials.h"
#include "assist/ToneResponse.h"
#include "chain/MasteringJob.h"
#include "chain/MasteringSettings.h"
#include "outputstage/LoudnessTargeter.h"
#include "outputstage/TruePeakLimiter.h"
#include "passes/Decibels.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarnwell
{

namespace
{
    // Becomes the outcome's error as its only field set, which is how a cancelled session is
    // reported.
    const juce::String cancelledText ("cancelled");

    /** A penalty far above any position sum, for a trial the chain refused. */
    constexpr double refusedTrial = 1.0e6;

    /** Weights of what the dynamics search trades: going past the aimed cut
        costs most (loudness wins), missing the reference's ratio less, and
        every bit of LOUDNESS and COMPRESSION a little. */
    constexpr double cutWeight = 30.0;
    // Example: 0.3 dB of cut past the aim adds 30 * 0.3 = 9 to the cost, while 1 dB of ratio below
    // the reference's adds 3.
    constexpr double ratioWeight = 3.0;

    /** The knobs of a group that ASSIST may move. */
    template <size_t N>
    std::vector<ParameterIndex> freeKnobs (const std::array<ParameterIndex, N>& group,
                                           const AssistRequest& request)
    {
        // Keeps the group's order, so values[k] in withPositions belongs to knobs[k].
        std::vector<ParameterIndex> knobs;
        for (const auto knob : group)
            if (!request.fixed[(size_t) knob])
                knobs.push_back (knob);
        return knobs;
    }

    // Works on a copy: the result is the input with each knob set from values at the same index,
    // so values must be at least as long as knobs.
    ParameterValues withPositions (ParameterValues positions, const std::vector<ParameterIndex>& knobs,
                                   const std::vector<double>& values)
    {
        for (size_t k = 0; k < knobs.size(); ++k)
            positions[(size_t) knobs[k]] = (float) values[k];
        return positions;
    }

    /** What a trial of the chain over the excerpts predicts for the master. */
    struct Prediction
    {
        // Both in dB: how deep the ceiling cuts, and the master's peak-to-loudness ratio.
        double cutDb = 0.0;
        double plrDb = 0.0;
    };

    /** One ASSIST from start to end, with what its steps share. */
    class AssistSession
    {
    public:
        // Holds references to the caller's request, flag and callback, so the session must not
        // outlive them.
        AssistSession (const AssistRequest& r, const std::atomic<bool>* c,
                       const std::function<void (float)>& p)
            : request (r)
            , cancel (c)
            , onProgress (p)
        {
        }

        AssistOutcome run();

    private:
        // A null flag means the session cannot be cancelled.
        bool cancelled() const { return cancel != nullptr && cancel->load(); }
        void advance (double fraction);
        void trialDone();

        ThirdOctaveBands::Curve predictedBalance (const ParameterValues& positions,
                                                  const std::vector<double>& power) const;
        ParameterValues searchTone (ParameterValues positions);
        ParameterValues searchDynamics (ParameterValues positions);
        std::optional<Prediction> predict (const ExcerptTrials::Outcome& trial) const;
        double dynamicsCost (const ParameterValues& positions);
        void describeMisses (const Prediction& prediction);

        const AssistRequest& request;
        const std::atomic<bool>* cancel;
        const std::function<void (float)>& onProgress;

        AssistOutcome outcome;
        // Both are made in run after the source is analysed; predictedBalance and dynamicsCost
        // dereference them, so the searches must come after.
        std::unique_ptr<ToneResponse> response;
        std::unique_ptr<ExcerptTrials> trials;
        // The source's integrated loudness over the range, the base to which each trial's loudness
        // shift is added.
        double sourceLufs = 0.0;
        // The highest fraction reported so far, which keeps what onProgress sees from going back.
        float progressShown = 0.0f;
    };

    void AssistSession::advance (double fraction)
    {
        // Clamped to 1, and a value not above the last one reported is dropped: after 0.53, a call
        // with 0.4 tells the callback nothing.
        const auto value = (float) std::min (1.0, fraction);
        if (value > progressShown)
        {
            progressShown = value;
            if (onProgress)
                onProgress (value);
        }
    }

    void AssistSession::trialDone()
    {
        ++outcome.chainTrials;
        // The dynamics budget plus the final trial in run, 25 in all. Example: after 12 trials the
        // progress is 0.1 + 0.9 * 12 / 25 = 0.532.
        constexpr int expectedTrials = MasteringAssistant::dynamicsBudget + 1;
        advance (0.1 + 0.9 * outcome.chainTrials / (double) expectedTrials);
    }

    ThirdOctaveBands::Curve AssistSession::predictedBalance (const ParameterValues& positions,
                                                             const std::vector<double>& power) const
    {
        // Per-bin power gains of the band split at these tone positions, multiplied into the
        // source's spectrum bin by bin before it is folded into third-octave bands.
        const auto gains = response->powerFor (MasteringSettings::fromParameters (positions));
        std::vector<double> filtered (power.size());
        for (size_t b = 0; b < power.size(); ++b)
            filtered[b] = power[b] * gains[b];
        return ThirdOctaveBands::balanceCurve (ThirdOctaveBands::fold (filtered, outcome.source->binHz),
                                               request.sampleRate);
    }

    ParameterValues AssistSession::searchTone (ParameterValues positions)
    {
        const auto knobs = freeKnobs (MasteringAssistant::toneKnobs, request);
        // Without a reference balance, or with every tone knob fixed, the positions pass through
        // unchanged and predictedDistanceDb stays empty.
        if (request.reference == nullptr || !request.reference->hasBalance() || knobs.empty())
            return positions;

        const auto& aim = request.reference->balanceDb;
        // Each evaluation works on the analysed spectrum alone and runs no chain, so it adds no
        // chain trial.
        const auto objective = [&] (const std::vector<double>& values)
        {
            const auto curve =
                predictedBalance (withPositions (positions, knobs, values), outcome.source->averagePower);
            const auto distance = TonalDistance::between (curve, aim);
            // A missing distance scores refusedTrial, which steers the search away from those
            // positions.
            return distance.has_value() ? distance->rmsDb : refusedTrial;
        };

        std::vector<double> start;
        for (const auto knob : knobs)
            start.push_back (MasteringAssistant::neutralPosition (knob));
        // BOBYQA starts from the neutral positions with a first step of 0.2 and makes at most
        // toneBudget evaluations.
        const auto found = BoundedSearch::minimise (BoundedSearch::Method::bobyqa, objective, start, 0.2,
                                                    MasteringAssistant::toneBudget, cancel);
        // The objective's value at the best point found, that is, the predicted RMS distance in
        // dB.
        outcome.predictedDistanceDb = found.value;
        return withPositions (positions, knobs, found.best);
    }

    std::optional<Prediction> AssistSession::predict (const ExcerptTrials::Outcome& trial) const
    {
        const auto& output = request.output;
        const double target = outcome.target.getLufs();
        // The shift is measured on the excerpts and applied to the loudness of the whole range.
        // Example: a source at -14 LUFS with a shift of +2 dB gives -12 LUFS.
        const double chainLufs = sourceLufs + trial.loudnessShiftDb;
        if (!std::isfinite (chainLufs) || !std::isfinite (trial.truePeakDbtp))
            return std::nullopt;

        if (!output.ceilingDbtp.has_value())
        {
            // Without a ceiling nothing cuts: the master's gain is target minus chainLufs, and the
            // peak rises by the same amount. Example: a peak of -1 dBTP, a target of -10 and a
            // chain at -12 give a peak of +1 and a ratio of 11 dB.
            const double peakAfterGain = trial.truePeakDbtp + target - chainLufs;
            return Prediction{0.0, peakAfterGain - target};
        }

        // The output stage on the excerpts, aimed so that the gain it finds is the
        // one the whole track would get: where the ceiling takes loudness away,
        // the targeter raises the gain again, and the ceiling cuts deeper.
        const double excerptsAboveTrack = trial.excerptsLufs - chainLufs;
        TruePeakLimiter limiter (*output.ceilingDbtp, request.sampleRate);
        const auto targeter = LoudnessTargeter::measure (trial.output, request.sampleRate, cancel);
        // If either measurement fails, there is no prediction, and dynamicsCost scores that as a
        // refused trial.
        if (!targeter.has_value() || !limiter.analyse (trial.output, cancel))
            return std::nullopt;
        // Example: excerpts at -10.5 LUFS over a track at -12 are 1.5 dB above it, so a -10 LUFS
        // target becomes -8.5 on the excerpts.
        const auto found = targeter->find (
            LoudnessTarget::derived (target + excerptsAboveTrack, outcome.target.getToleranceLu()), &limiter,
            cancel);
        if (!found.has_value())
            return std::nullopt;
        bool cancelledCheck = false;
        // Runs the limiter at the gain just found so that deepestReductionDb describes that gain;
        // a cancellation here discards the prediction.
        limiter.verify (trial.output, found->preGain, cancel, cancelledCheck);
        if (cancelledCheck)
            return std::nullopt;

        Prediction prediction;
        prediction.cutDb = limiter.deepestReductionDb();
        // After gain, the peak cannot exceed the ceiling less the limiter's margin.
        const double peak = std::min (trial.truePeakDbtp + gainToDb (found->preGain),
                                      *output.ceilingDbtp - TruePeakLimiter::marginDb);
        // The achieved loudness is that of the excerpts; subtracting excerptsAboveTrack restates
        // it for the whole track before the ratio is taken.
        prediction.plrDb = peak - (found->achievedLufs - excerptsAboveTrack);
        return prediction;
    }

    double AssistSession::dynamicsCost (const ParameterValues& positions)
    {
        // Each evaluation runs the real chain once and counts as a trial, whether or not the trial
        // is refused.
        const auto trial = trials->run (positions, cancel);
        trialDone();
        const auto prediction = trial.has_value() ? predict (*trial) : std::nullopt;
        if (!prediction.has_value())
            return refusedTrial;

        // The knob positions themselves are the base cost, so among positions that meet the cut
        // and the ratio, the search prefers lower ones.
        double cost =
            (double) positions[ParameterIndex::loudness] + (double) positions[ParameterIndex::compression];
        // Only cut beyond aimedCutDb is penalised: a cut of 0.9 dB adds 30 * 0.3 = 9.
        cost += cutWeight * std::max (0.0, prediction->cutDb - MasteringAssistant::aimedCutDb);
        // Only a ratio below the reference's is penalised; a higher one costs nothing.
        if (request.reference != nullptr)
            if (const auto ratio = request.reference->plrDb())
                cost += ratioWeight * std::max (0.0, *ratio - prediction->plrDb);
        return cost;
    }

    ParameterValues AssistSession::searchDynamics (ParameterValues positions)
    {
        const auto knobs = freeKnobs (MasteringAssistant::dynamicsKnobs, request);
        if (knobs.empty())
            return positions;

        const auto objective = [&] (const std::vector<double>& values)
        { return dynamicsCost (withPositions (positions, knobs, values)); };
        // Every free knob starts at 0.25, with a first Nelder-Mead step of 0.25, for at most
        // dynamicsBudget evaluations.
        const std::vector<double> start (knobs.size(), 0.25);
        const auto found = BoundedSearch::minimise (BoundedSearch::Method::nelderMead, objective, start, 0.25,
                                                    MasteringAssistant::dynamicsBudget, cancel);
        return withPositions (positions, knobs, found.best);
    }

    void AssistSession::describeMisses (const Prediction& prediction)
    {
        const auto dB = [] (double value) { return juce::String (value, 1) + " dB"; };
        const auto target = juce::String (outcome.target.getLufs(), 1) + " LUFS";
        // Compares with allowedCutDb, not the aimedCutDb the search aimed at, so a cut between 0.6
        // and 1 dB goes unreported.
        if (prediction.cutDb > MasteringAssistant::allowedCutDb)
            outcome.missed.add ("the ceiling cuts about " + dB (prediction.cutDb) + " to reach " + target +
                                ": the chain cannot get there more gently");
        // A ratio less than 0.5 dB under the reference's is not reported.
        if (request.reference != nullptr)
            if (const auto ratio = request.reference->plrDb();
                ratio.has_value() && prediction.plrDb < *ratio - 0.5)
                outcome.missed.add ("the peak-to-loudness ratio is about " + dB (prediction.plrDb) +
                                    ", below the reference's " + dB (*ratio) + ", to reach " + target);
    }

    AssistOutcome AssistSession::run()
    {
        // A target is needed before anything else; without one, nothing is analysed.
        const auto target = MasteringAssistant::targetFor (request.output, request.reference);
        if (!target.has_value())
        {
            outcome.error = "ASSIST needs a loudness target: choose one, or load a reference";
            return outcome;
        }
        outcome.target = *target;

        // The worked range is computed as the job computes it, so analysis and trials cover the
        // samples the real master will use.
        const auto range = MasteringJob::workedRange (request.selectionOnly, request.selectionStart,
                                                      request.selectionEnd, request.source.getNumSamples());
        const int start = range.getStart();
        const int end = range.getEnd();

        outcome.source = TrackAnalyser::analyse (request.source, request.sampleRate, start, end, cancel);
        // A cancel during analysis returns the plain cancelled outcome and drops the analysis.
        if (cancelled())
            return AssistOutcome{cancelledText};
        if (!outcome.source.has_value() || !outcome.source->hasBalance() ||
            !outcome.source->loudness.has_value())
        {
            outcome.error = "The mix holds no sound to aim (silent, or shorter than 0.4 s)";
            return outcome;
        }
        sourceLufs = outcome.source->loudness->integratedLufs;
        advance (0.1);

        // The tap count is read once from the request's positions, and the response is built at
        // that length for the whole search.
        const auto settings = MasteringSettings::fromParameters (request.positions);
        response = std::make_unique<ToneResponse> (settings.taps, request.sampleRate, outcome.source->binHz,
                                                   (int) outcome.source->averagePower.size());
        trials = std::make_unique<ExcerptTrials> (request.source, request.sampleRate, start, end);

        auto positions = request.positions;
        // Free tone knobs start at neutral, so without a reference they stay neutral and the
        // dynamics search runs with a flat tone.
        for (const auto knob : freeKnobs (MasteringAssistant::toneKnobs, request))
            positions[(size_t) knob] = MasteringAssistant::neutralPosition (knob);

        positions = searchTone (positions);
        // Dynamics come after tone, so their trials run the chain at the tone positions already
        // chosen.
        positions = searchDynamics (positions);

        // One more run at the chosen positions, the extra trial counted in the progress, gives the
        // predictions that are reported.
        const auto trial = trials->run (positions, cancel);
        trialDone();
        if (cancelled())
            return AssistOutcome{cancelledText};
        // If the trial or the prediction fails, the positions are still returned, with the
        // predicted cut and ratio left at 0 and nothing listed as missed.
        if (const auto prediction = trial.has_value() ? predict (*trial) : std::nullopt)
        {
            outcome.predictedCutDb = prediction->cutDb;
            outcome.predictedPlrDb = prediction->plrDb;
            describeMisses (*prediction);
        }

        outcome.positions = positions;
        advance (1.0);
        return outcome;
    }
} // namespace

std::optional<LoudnessTarget> MasteringAssistant::targetFor (const OutputSettings& output,
                                                             const TrackAnalysis* reference)
{
    if (!output.target.isOff())
        return output.target;
    if (reference == nullptr || !reference->loudness.has_value() ||
        !std::isfinite (reference->loudness->integratedLufs))
        return std::nullopt;

    // Example: a reference at -8.6 LUFS gives -9, which is then clamped into the custom range.
    const double whole = std::round (reference->loudness->integratedLufs);
    return LoudnessTarget::custom (
        std::clamp (whole, LoudnessTarget::lowestCustomLufs, LoudnessTarget::highestCustomLufs));
}

bool MasteringAssistant::chooses (ParameterIndex knob)
{
    return std::find (toneKnobs.begin(), toneKnobs.end(), knob) != toneKnobs.end() ||
           std::find (dynamicsKnobs.begin(), dynamicsKnobs.end(), knob) != dynamicsKnobs.end();
}

float MasteringAssistant::neutralPosition (ParameterIndex knob)
{
    // 0 for the low cut and 0.5 for any other knob, dynamics knobs included if asked.
    return knob == ParameterIndex::lowCut ? 0.0f : 0.5f;
}

AssistOutcome MasteringAssistant::run (const AssistRequest& request, const std::atomic<bool>* cancel,
                                       const std::function<void (float)>& onProgress)
{
    // One session per call, living only for this expression, so the references it holds stay
    // valid.
    return AssistSession (request, cancel, onProgress).run();
}

} // namespace tarnwell

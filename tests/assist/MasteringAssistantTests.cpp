// ASSIST on generated mixes, measured on the masters with libebur128 and with
// the analysis: it recovers the tone, loudness and peak-to-loudness ratio of a
// reference the chain made from the same mix (the tone search reaching within
// its budget what it reaches with more), gets closer to a reference within the
// tone knobs' reach than the first preset does, keeps a dynamic mix dynamic at a
// target, and foresees the ceiling from the excerpts of a longer track.

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalyser.h"
#include "assist/BoundedSearch.h"
#include "assist/MasteringAssistant.h"
#include "assist/ToneResponse.h"
#include "chain/MasteringJob.h"
#include "chain/MasteringSettings.h"
#include "outputstage/OutputStage.h"
#include "passes/ChannelPasses.h"
#include "passes/LargeBuffers.h"
#include "presets/PresetLibrary.h"
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"
#include "support/OutputTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tarnwell
{
namespace
{
    constexpr double rate = 44100.0;
    constexpr double pi = 3.14159265358979323846;

    /** A few seconds of a song: a dense bed (bass line, chord, kick and hats)
        whose loudest 0.3 % lie about 12 dB above its level, and a short, strong
        hit on every off-beat, rarer than that, which puts the peaks far above the
        loudness (a peak-to-loudness ratio of 14 dB or more) as a live snare does. */
    juce::AudioBuffer<float> generatedSong (double seconds, juce::int64 seed = 11, int hitLength = 44,
                                            double hitDecay = 12.0, double denseLevel = 0.12)
    {
        const int samples = (int) (seconds * rate);
        juce::AudioBuffer<float> song (2, samples);
        juce::Random random (seed);
        double body = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            const double beat = std::fmod (t, 0.5);
            const double eighth = std::fmod (t, 0.125);
            const double bassHz = std::fmod (std::floor (t), 2.0) == 0.0 ? 55.0 : 73.4;
            const double bass = 0.06 * std::sin (2.0 * pi * bassHz * t);
            const double kick = 0.15 * std::exp (-beat / 0.05) * std::sin (2.0 * pi * 60.0 * beat);
            const double swell = (1.0 + 0.3 * std::sin (2.0 * pi * 2.0 * t)) / 1.3;
            double chord = 0.0;
            for (const double hz : {220.0, 277.2, 329.6, 440.0, 1318.5, 2637.0})
                chord += 0.03 * swell * std::sin (2.0 * pi * hz * t + hz);
            const double noise = random.nextDouble() * 2.0 - 1.0;
            // Guitars and voices, distorted as they often are: dense noise below
            // about 2 kHz, always there.
            body += 0.25 * (noise - body);
            const double dense = std::tanh (6.0 * body);
            const double hats = 0.05 * std::exp (-eighth / 0.01) * noise;
            const int sinceHit = (int) std::lround (std::fmod (t + 0.25, 0.5) * rate);
            const double hit = sinceHit < hitLength
                                   ? 0.95 * std::exp (-sinceHit / hitDecay) * (noise > 0 ? 1.0 : -1.0)
                                   : 0.0;
            const double air = 0.01 * (random.nextDouble() * 2.0 - 1.0);
            song.setSample (0, i, (float) (bass + kick + chord + denseLevel * dense + hats + hit + air));
            song.setSample (
                1, i,
                (float) (bass + kick + 0.9 * chord + denseLevel * 0.9 * dense + 0.8 * hats + hit - air));
        }
        return song;
    }

    /** A song carried by its snare: a long, strong snare every period seconds over
        a kick and a quiet bed that halves every other two seconds. Most of its
        loudness is in the snare, so the ceiling that cuts the snare takes loudness
        away, and the output stage raises the gain again to reach a target. */
    juce::AudioBuffer<float> snareSong (double seconds, double snareMs, double period)
    {
        const int samples = (int) (seconds * rate);
        juce::AudioBuffer<float> song (2, samples);
        juce::Random random (7);
        double body = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            const double beat = std::fmod (t, 0.5);
            const double section = std::fmod (t, 4.0) < 2.0 ? 0.3 : 1.0;
            const double kick = 0.25 * std::exp (-beat / 0.08) * std::sin (2.0 * pi * 55.0 * beat);
            const double noise = random.nextDouble() * 2.0 - 1.0;
            body += 0.25 * (noise - body);
            double bed = 0.03 * std::tanh (6.0 * body);
            for (const double hz : {220.0, 277.2, 329.6, 440.0, 1318.5})
                bed += 0.01 * std::sin (2.0 * pi * hz * t + hz);
            const double snare = 0.9 * std::exp (-std::fmod (t + 0.25, period) / (snareMs / 1000.0)) * noise;
            song.setSample (0, i, (float) (kick + section * bed + snare));
            song.setSample (1, i, (float) (kick + section * 0.9 * bed + snare));
        }
        return song;
    }

    struct Master
    {
        juce::AudioBuffer<float> audio;
        OutputReport report;
    };

    /** The whole mix through the chain at positions and then the output stage. */
    Master masterOf (const juce::AudioBuffer<float>& mix, const ParameterValues& positions,
                     const OutputSettings& settings)
    {
        JobProgress progress;
        const MasteringInput input{mix, rate, false, 0.0, 0.0, positions};
        auto processed = LargeBuffers::silent (mix.getNumChannels(), mix.getNumSamples());
        EXPECT_TRUE (MasteringJob (input, progress).run (processed).isEmpty());
        auto stage = OutputStage::run (processed, rate, settings);
        EXPECT_FALSE (stage.failed()) << stage.error;
        return {std::move (stage.audio), stage.report};
    }

    /** Integrated loudness and true peak by libebur128 itself. */
    struct Measured
    {
        double lufs;
        double truePeakDb;
        double plr() const { return truePeakDb - lufs; }
    };

    Measured measure (const juce::AudioBuffer<float>& audio)
    {
        return {test::ebur128Loudness (audio, rate), gainToDb (test::ebur128TruePeak (audio, rate))};
    }

    TrackAnalysis analysed (const juce::AudioBuffer<float>& audio)
    {
        return TrackAnalyser::analyse (audio, rate).value();
    }

    double distanceBetween (const juce::AudioBuffer<float>& a, const TrackAnalysis& b)
    {
        return TonalDistance::between (analysed (a).balanceDb, b.balanceDb).value().rmsDb;
    }

    AssistOutcome assist (const juce::AudioBuffer<float>& mix, const OutputSettings& settings,
                          const TrackAnalysis* reference, ParameterValues positions = startupParameterValues)
    {
        const AssistRequest request{mix, rate, false, 0.0, 0.0, positions, {}, settings, reference};
        return MasteringAssistant::run (request);
    }

    ParameterValues firstFactoryPreset()
    {
        test::TemporaryFolder data;
        PresetLibrary presets;
        presets.load (data.get());
        return presets.get (0)->values;
    }

    OutputSettings streaming()
    {
        OutputSettings settings;
        settings.target = LoudnessTarget::streaming();
        return settings;
    }

    /** The chain's diagnostic lines of the masters made here are not wanted. */
    class Assist : public ::testing::Test
    {
    protected:
        const test::DiagnosticCapture quiet;
    };

    //==============================================================================
    struct RecoveryCase
    {
        const char* name;
        ParameterValues positions;
    };

    void PrintTo (const RecoveryCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class Recovery : public ::testing::TestWithParam<RecoveryCase>
    {
    protected:
        const test::DiagnosticCapture quiet;
    };

    ParameterValues withKnobs (std::array<float, 7> knobs)
    {
        auto positions = startupParameterValues;
        for (size_t k = 0; k < knobs.size(); ++k)
            positions[k] = knobs[k];
        return positions;
    }

    /** The tone search's own best for a mix and a reference, found with ten times
        its budget of evaluations: the distance it predicts from the band split's
        response applied to the mix's spectrum. */
    double convergedToneDistance (const TrackAnalysis& mix, const TrackAnalysis& reference)
    {
        const ToneResponse response (MasteringSettings::fromParameters (startupParameterValues).taps, rate,
                                     mix.binHz, (int) mix.averagePower.size());
        const auto objective = [&] (const std::vector<double>& values)
        {
            auto positions = startupParameterValues;
            for (size_t k = 0; k < values.size(); ++k)
                positions[(size_t) MasteringAssistant::toneKnobs[k]] = (float) values[k];
            auto power = mix.averagePower;
            const auto gains = response.powerFor (MasteringSettings::fromParameters (positions));
            for (size_t b = 0; b < power.size(); ++b)
                power[b] *= gains[b];
            const auto curve =
                ThirdOctaveBands::balanceCurve (ThirdOctaveBands::fold (power, mix.binHz), rate);
            return TonalDistance::between (curve, reference.balanceDb).value().rmsDb;
        };
        std::vector<double> start;
        for (const auto knob : MasteringAssistant::toneKnobs)
            start.push_back (MasteringAssistant::neutralPosition (knob));
        return BoundedSearch::minimise (BoundedSearch::Method::bobyqa, objective, start, 0.2,
                                        10 * MasteringAssistant::toneBudget)
            .value;
    }

    TEST_P (Recovery, MatchesAReferenceTheChainMadeFromTheSameMix)
    {
        const auto mix = generatedSong (4.0);
        OutputSettings referenceSettings;
        referenceSettings.target = *LoudnessTarget::custom (-16.0);
        const auto reference = masterOf (mix, GetParam().positions, referenceSettings);
        const auto referenceAnalysis = analysed (reference.audio);

        const auto outcome = assist (mix, OutputSettings(), &referenceAnalysis);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        EXPECT_EQ (outcome.target.getLufs(), -16.0);

        OutputSettings settings;
        settings.target = outcome.target;
        const auto master = masterOf (mix, outcome.positions, settings);
        EXPECT_LE (distanceBetween (master.audio, referenceAnalysis), 0.5);
        EXPECT_NEAR (measure (master.audio).lufs, measure (reference.audio).lufs, 0.5);

        // Its budget is enough for the tone search to reach what it reaches with more.
        ASSERT_TRUE (outcome.predictedDistanceDb.has_value());
        const auto converged = convergedToneDistance (*outcome.source, referenceAnalysis);
        EXPECT_LE (*outcome.predictedDistanceDb, converged + 0.01);

        // The reference's dynamics are within the chain's reach: its peak-to-loudness ratio is met.
        EXPECT_NEAR (analysed (master.audio).plrDb().value(), referenceAnalysis.plrDb().value(), 0.5);
        EXPECT_TRUE (outcome.missed.isEmpty()) << outcome.missed.joinIntoString ("; ");
    }

    // "dynamic" was made with LOUDNESS all the way up, which keeps the most of the
    // hits' peaks: ASSIST must raise LOUDNESS as far to meet the reference's
    // peak-to-loudness ratio.
    INSTANTIATE_TEST_SUITE_P (
        Assist, Recovery,
        ::testing::Values (RecoveryCase{"brighter", withKnobs ({0.3f, 0.7f, 0.35f, 0.7f, 0.65f, 0.4f, 0.3f})},
                           RecoveryCase{"darker", withKnobs ({0.1f, 0.35f, 0.65f, 0.3f, 0.35f, 0.6f, 0.6f})},
                           RecoveryCase{"thin", withKnobs ({0.45f, 0.2f, 0.3f, 0.6f, 0.8f, 0.25f, 0.15f})},
                           RecoveryCase{"dynamic",
                                        withKnobs ({0.2f, 0.55f, 0.45f, 0.55f, 0.4f, 1.0f, 0.2f})}),
        [] (const auto& info) { return std::string (info.param.name); });

    /** The mix with +2 dB below 80 Hz and -2 dB above 8 kHz, by two shelving filters. */
    juce::AudioBuffer<float> shelved (const juce::AudioBuffer<float>& mix)
    {
        auto copy = mix;
        for (int ch = 0; ch < copy.getNumChannels(); ++ch)
        {
            juce::IIRFilter low;
            juce::IIRFilter high;
            low.setCoefficients (juce::IIRCoefficients::makeLowShelf (rate, 80.0, 0.7071, dbToGain (2.0)));
            high.setCoefficients (
                juce::IIRCoefficients::makeHighShelf (rate, 8000.0, 0.7071, dbToGain (-2.0)));
            low.processSamples (copy.getWritePointer (ch), copy.getNumSamples());
            high.processSamples (copy.getWritePointer (ch), copy.getNumSamples());
        }
        return copy;
    }

    TEST_F (Assist, GetsCloserToAReferenceWithinReachThanTheFirstPreset)
    {
        const auto mix = generatedSong (4.0, 5);
        const auto reference = analysed (shelved (mix));

        const auto preset = masterOf (mix, firstFactoryPreset(), streaming());
        const auto outcome = assist (mix, streaming(), &reference);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        const auto master = masterOf (mix, outcome.positions, streaming());

        const double presetDistance = distanceBetween (preset.audio, reference);
        EXPECT_GT (presetDistance, 0.5);
        EXPECT_LE (distanceBetween (master.audio, reference), 0.6 * presetDistance);
    }

    struct HitCase
    {
        int length;
        double decay;
    };

    class Dynamics : public Assist, public ::testing::WithParamInterface<HitCase>
    {
    };

    TEST_P (Dynamics, ReachesTheTargetWithTheCeilingCuttingAtMostOneDbWhereTheChainCan)
    {
        const auto mix = generatedSong (4.0, 3, GetParam().length, GetParam().decay);
        ASSERT_GE (measure (mix).plr(), 14.0);

        const auto outcome = assist (mix, streaming(), nullptr);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        const auto master = masterOf (mix, outcome.positions, streaming());

        EXPECT_NEAR (measure (master.audio).lufs, -14.0, 0.5);
        EXPECT_LE (master.report.deepestReductionDb, MasteringAssistant::allowedCutDb);
        EXPECT_TRUE (outcome.missed.isEmpty()) << outcome.missed.joinIntoString ("; ");
    }

    // Hits of 1 ms, which the chain's normalisation clips away, and of 4.5 ms,
    // which the chain lets over full scale unless LOUDNESS and COMPRESSION are found
    // that spare the ceiling.
    INSTANTIATE_TEST_SUITE_P (Assist, Dynamics, ::testing::Values (HitCase{44, 12.0}, HitCase{200, 50.0}));

    TEST_F (Assist, ForeseesTheCeilingWhereItTakesLoudnessAwayFromTheTarget)
    {
        const auto mix = snareSong (6.0, 80.0, 1.5);
        const auto outcome = assist (mix, streaming(), nullptr);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        const auto master = masterOf (mix, outcome.positions, streaming());

        EXPECT_NEAR (measure (master.audio).lufs, -14.0, 0.5);
        EXPECT_LE (master.report.deepestReductionDb, MasteringAssistant::allowedCutDb);
        // A range this short is tried whole: what ASSIST foresaw is what happened.
        EXPECT_NEAR (outcome.predictedCutDb, master.report.deepestReductionDb, 0.1);
        EXPECT_TRUE (outcome.missed.isEmpty()) << outcome.missed.joinIntoString ("; ");
    }

    TEST_F (Assist, SaysWhatItMissedWhereTheChainCannotSpareTheCeiling)
    {
        // Hits of 10 ms: the chain lets them over full scale at every LOUDNESS and
        // COMPRESSION, and the ceiling cuts 3 dB or more.
        const auto mix = generatedSong (4.0, 3, 441, 100.0);
        const auto outcome = assist (mix, streaming(), nullptr);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        const auto master = masterOf (mix, outcome.positions, streaming());

        EXPECT_NEAR (measure (master.audio).lufs, -14.0, 0.5) << "loudness wins";
        EXPECT_GT (master.report.deepestReductionDb, MasteringAssistant::allowedCutDb);
        ASSERT_EQ (outcome.missed.size(), 1);
        EXPECT_TRUE (outcome.missed[0].startsWith ("the ceiling cuts about")) << outcome.missed[0];
    }

    TEST_F (Assist, ForeseesTheCeilingFromTheLoudestPartOfEachThirdOfALongerTrack)
    {
        // Quiet but for four loud seconds in the last third: the excerpts, the
        // loudest stretch of each third, are louder than the whole track, and only
        // the last third's shows the peaks the ceiling cuts.
        auto mix = generatedSong (24.0);
        for (int i = 0; i < mix.getNumSamples(); ++i)
        {
            const double t = i / rate;
            if (t < 18.0 || t >= 22.0)
                for (int ch = 0; ch < mix.getNumChannels(); ++ch)
                    mix.setSample (ch, i, 0.35f * mix.getSample (ch, i));
        }
        const auto outcome = assist (mix, streaming(), nullptr);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        const auto master = masterOf (mix, outcome.positions, streaming());

        EXPECT_NEAR (measure (master.audio).lufs, -14.0, 0.5);
        EXPECT_GT (master.report.deepestReductionDb, 0.2);
        EXPECT_NEAR (outcome.predictedCutDb, master.report.deepestReductionDb, 0.2);
    }

    //==============================================================================
    bool samePositions (const ParameterValues& a, const ParameterValues& b)
    {
        return std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
    }

    TEST_F (Assist, GivesTheSamePositionsEveryTimeOnOneThreadOrTwo)
    {
        const auto mix = generatedSong (3.0, 8);
        const auto reference = analysed (shelved (generatedSong (3.0, 9)));

        const auto first = assist (mix, streaming(), &reference);
        const auto second = assist (mix, streaming(), &reference);
        AssistOutcome alone;
        {
            const ChannelPasses::CallingThreadOnly oneThread;
            alone = assist (mix, streaming(), &reference);
        }
        ASSERT_FALSE (first.failed()) << first.error;
        EXPECT_TRUE (samePositions (first.positions, second.positions));
        EXPECT_TRUE (samePositions (first.positions, alone.positions));
    }

    TEST_F (Assist, KeepsTheFixedKnobsQualityAndTheOptionsKnobs)
    {
        auto positions = startupParameterValues;
        positions[ParameterIndex::quality] = 0.2f;
        positions[ParameterIndex::lowCutStereo] = 0.33f;
        positions[ParameterIndex::loudnessRelease] = 0.77f;
        positions[ParameterIndex::loudness] = 0.8125f;
        positions[ParameterIndex::brightness] = 0.0625f;

        const auto mix = generatedSong (4.0);
        const auto reference = analysed (shelved (mix));
        AssistRequest request{mix, rate, false, 0.0, 0.0, positions, {}, streaming(), &reference};
        request.fixed[ParameterIndex::loudness] = true;
        request.fixed[ParameterIndex::brightness] = true;
        const auto outcome = MasteringAssistant::run (request);
        ASSERT_FALSE (outcome.failed()) << outcome.error;

        for (const auto knob :
             {ParameterIndex::quality, ParameterIndex::lowCutStereo, ParameterIndex::loudnessRelease,
              ParameterIndex::loudness, ParameterIndex::brightness})
            EXPECT_EQ (outcome.positions[knob], positions[knob]) << parameterKeys[knob];
        for (const auto position : outcome.positions)
        {
            EXPECT_GE (position, 0.0f);
            EXPECT_LE (position, 1.0f);
        }
    }

    TEST_F (Assist, WithoutAReferenceLeavesTheToneKnobsNeutral)
    {
        const auto outcome = assist (generatedSong (4.0), streaming(), nullptr);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        for (const auto knob : MasteringAssistant::toneKnobs)
            EXPECT_EQ (outcome.positions[knob], MasteringAssistant::neutralPosition (knob))
                << parameterKeys[knob];
    }

    TEST_F (Assist, TakesTheTargetFromTheSettingsElseTheReferenceRoundedIntoRange)
    {
        auto reference = analysed (generatedSong (4.0));
        OutputSettings off;

        EXPECT_EQ (MasteringAssistant::targetFor (streaming(), &reference), LoudnessTarget::streaming());
        EXPECT_FALSE (MasteringAssistant::targetFor (off, nullptr).has_value());

        struct Case
        {
            double referenceLufs;
            double target;
        };
        for (const auto& c : {Case{-9.4, -9.0}, Case{-9.6, -10.0}, Case{-2.0, -5.0}, Case{-41.0, -30.0}})
        {
            reference.loudness->integratedLufs = c.referenceLufs;
            const auto target = MasteringAssistant::targetFor (off, &reference);
            ASSERT_TRUE (target.has_value());
            EXPECT_EQ (target->getLufs(), c.target) << c.referenceLufs;
        }
        reference.loudness->integratedLufs = -INFINITY;
        EXPECT_FALSE (MasteringAssistant::targetFor (off, &reference).has_value());
    }

    struct RefusalCase
    {
        const char* name;
        juce::AudioBuffer<float> mix;
        OutputSettings settings;
        const char* says;
    };

    TEST_F (Assist, SaysWhyItCannotAssist)
    {
        const RefusalCase cases[] = {
            {"no target", generatedSong (2.0), OutputSettings(), "needs a loudness target"},
            {"silent mix", test::silence (2, 44100), streaming(), "no sound"},
            {"one sample", test::silence (2, 1), streaming(), "no sound"},
        };
        for (const auto& c : cases)
        {
            const auto outcome = assist (c.mix, c.settings, nullptr);
            EXPECT_TRUE (outcome.error.contains (c.says)) << c.name << ": " << outcome.error;
        }

        const std::atomic<bool> cancel{true};
        const auto mix = generatedSong (2.0);
        const AssistRequest request{mix, rate,        false,  0.0, 0.0, startupParameterValues,
                                    {},  streaming(), nullptr};
        EXPECT_EQ (MasteringAssistant::run (request, &cancel).error, "cancelled");
    }

    TEST_F (Assist, GivesASoundResultForReferencesOfAnyShape)
    {
        const auto mix = generatedSong (3.0);
        juce::AudioBuffer<float> eight (8, (int) (3 * rate));
        for (int ch = 0; ch < 8; ++ch)
            eight.copyFrom (ch, 0, mix, ch % 2, 0, eight.getNumSamples());
        const auto lowRate =
            TrackAnalyser::analyse (test::makeTestSignal (2, 8000 * 3, 8000.0), 8000.0).value();
        const auto silent = analysed (test::silence (2, 44100));

        for (const auto* reference : {&lowRate, &silent})
        {
            const auto outcome = assist (mix, streaming(), reference);
            ASSERT_FALSE (outcome.failed()) << outcome.error;
        }
        const auto eightChannels = analysed (eight);
        const auto outcome = assist (mix, streaming(), &eightChannels);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        for (const auto position : outcome.positions)
            EXPECT_TRUE (position >= 0.0f && position <= 1.0f);
    }

    TEST_F (Assist, WritesNoDiagnosticLinesForItsTrials)
    {
        const auto mix = generatedSong (3.0);
        const auto reference = analysed (shelved (mix));
        ASSERT_TRUE (quiet.lines().empty());
        const auto outcome = assist (mix, streaming(), &reference);
        ASSERT_FALSE (outcome.failed()) << outcome.error;
        EXPECT_GT (outcome.chainTrials, MasteringAssistant::dynamicsBudget / 2);
        EXPECT_TRUE (quiet.lines().empty()) << quiet.lines().front();
    }

    TEST_F (Assist, ProgressOnlyMovesForwardToTheEnd)
    {
        std::vector<float> seen;
        const auto mix = generatedSong (3.0);
        const AssistRequest request{mix, rate,        false,  0.0, 0.0, startupParameterValues,
                                    {},  streaming(), nullptr};
        ASSERT_FALSE (
            MasteringAssistant::run (request, nullptr, [&] (float f) { seen.push_back (f); }).failed());
        ASSERT_FALSE (seen.empty());
        EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
        EXPECT_GT (seen.front(), 0.0f);
        EXPECT_EQ (seen.back(), 1.0f);
    }
} // namespace
} // namespace tarnwell

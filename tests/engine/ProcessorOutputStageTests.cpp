/*
 * Checks B, the deliverable, against the chain's own output passed through OutputStage::run with
 * the current settings. chainOutput makes that reference output by processing the loud mix with no
 * ceiling and no target. Each later B is compared with it bit for bit. Changing the settings marks
 * B out of date until startOutputStage reruns the stage alone. The tests also cover settings
 * changed while a job runs, saves that write B or convert the chain's output on the worker, a
 * failed save, and a cancel that stops the stage partway. LoudnessFullyUp keeps the chain's output
 * above the ceilings being tried.
 */
#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "outputstage/OutputStage.h"
#include "support/OutputTestSupport.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tarnwell
{
namespace
{
    // Shared by the written files, the reruns of OutputStage::run and the sample-count arithmetic,
    // so all of them agree on one rate.
    constexpr double rate = 44100.0;
    // One second at rate. The checks on sample counts and on B staying whole while it plays
    // compare against this.
    constexpr int length = 44100;

    /** Two tones near full scale. */
    juce::AudioBuffer<float> loudMix()
    {
        // Two channels of the same mix. The right channel's upper tone sits 7 Hz higher, so the
        // channels are not identical.
        juce::AudioBuffer<float> mix (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                // Peaks can reach 0.6 + 0.38 = 0.98, about -0.18 dBFS. That is above every ceiling
                // tried once the LOUDNESS knob is up.
                mix.setSample (ch, i,
                               (float) (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t) +
                                        0.38 * std::sin (2.0 * juce::MathConstants<double>::pi *
                                                         (3000.0 + ch * 7.0) * t)));
            }
        return mix;
    }

    /** The LOUDNESS knob turned fully up for one test, so that the chain's
        output goes over the ceilings tried. */
    struct LoudnessFullyUp
    {
        // The member initialiser of previous runs before this body, so the old position is read
        // before the knob is set to 1.
        LoudnessFullyUp() { masteringParameters[loudness].store (1.0f); }
        ~LoudnessFullyUp() { masteringParameters[loudness].store (previous); }
        const float previous = masteringParameters[loudness].load();
    };

    // Waits only for the job to end, not for a particular state. Callers check the state
    // themselves where it matters.
    bool waitUntilIdle (const Processor& processor)
    {
        return test::waitFor ([&] { return !processor.isBusy(); }, std::chrono::seconds (120));
    }

    // A default target of {} together with a nullopt ceiling asks the stage for nothing, which is
    // how chainOutput gets the chain's output.
    OutputSettings withCeiling (std::optional<double> ceiling, LoudnessTarget target = {})
    {
        OutputSettings settings;
        settings.ceilingDbtp = ceiling;
        settings.target = target;
        return settings;
    }

    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        // getMagnitude gives the largest absolute sample of a channel. Taking the largest over
        // both channels gives the buffer's peak.
        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
        return peak;
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Buffers of a different shape are unequal before any bytes are read. After that, equality
        // means identical bits, with no tolerance.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch),
                             sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    /** A processor with the loud mix loaded and processed once with settings. */
    struct ProcessedMix
    {
        // Declared before processor, so the processor is destroyed first while its files still
        // exist.
        test::TemporaryFolder home;
        Processor processor;

        explicit ProcessedMix (const OutputSettings& settings)
        {
            const auto file = home.file ("mix.wav");
            test::writeAudioFile (file, loudMix(), rate);
            // The settings are in place before loading and processing, so the first B is made with
            // them.
            processor.setOutputSettings (settings);
            processor.setPathToLoad (file.getFullPathName());
            // These are EXPECT rather than ASSERT. A failure is recorded, but construction
            // continues to the end.
            EXPECT_TRUE (processor.startLoad());
            EXPECT_TRUE (waitUntilIdle (processor));
            EXPECT_TRUE (processor.startProcessing());
            EXPECT_TRUE (waitUntilIdle (processor));
            EXPECT_EQ (processor.state.load(), ProcessorState::Processed);
        }
    };

    /** The chain's own output for the loud mix: B with the stage left out. */
    juce::AudioBuffer<float> chainOutput()
    {
        // Must be called after LoudnessFullyUp is constructed, so the knob matches the one the
        // compared processor uses.
        ProcessedMix identity (withCeiling (std::nullopt));
        return *identity.processor.getProcessedBuffer();
    }
} // namespace

TEST (ProcessorOutputStage, BIsTheDeliverableAndFollowsTheSettingsWithoutProcessingAgain)
{
    const LoudnessFullyUp loudKnob;
    const auto chain = chainOutput();
    // If the chain's peak were at or below -1 dB, the -1 dB ceiling would change nothing and the
    // comparisons could not tell B from the chain's output.
    ASSERT_GT (juce::Decibels::gainToDecibels (peakOf (chain)), -1.0f) << "the fixture must need the ceiling";

    ProcessedMix mix (withCeiling (-1.0));
    auto& processor = mix.processor;
    EXPECT_FALSE (processor.isDeliverableOutOfDate());
    // B straight after PROCESS is exactly the stage run over the chain's output, which shows the
    // chain ran once and the stage was applied on top.
    EXPECT_TRUE (sameSamples (*processor.getProcessedBuffer(),
                              OutputStage::run (chain, rate, withCeiling (-1.0)).audio));
    EXPECT_LE (juce::Decibels::gainToDecibels (peakOf (*processor.getProcessedBuffer())), -1.0f);

    // The three steps are: adding a streaming target, removing the ceiling, then lowering it to
    // -2.5 dB. Each step differs from the one before it.
    const OutputSettings cases[] = {withCeiling (-1.0, LoudnessTarget::streaming()),
                                    withCeiling (std::nullopt), withCeiling (-2.5)};
    for (const auto& settings : cases)
    {
        SCOPED_TRACE (settings.describeSampleSettings().toStdString());
        const auto before = processor.getProcessedBuffer();
        processor.setOutputSettings (settings);
        // Only the settings changed and nothing has run yet, so B is out of date. Saving is
        // refused until the stage catches up, and early.wav must never appear.
        EXPECT_TRUE (processor.isDeliverableOutOfDate());
        EXPECT_FALSE (processor.startSave (mix.home.file ("early.wav"), settings)) << "B is out of date";

        ASSERT_TRUE (processor.startOutputStage());
        // Polls while the rerun works. On every pass the state stays Processed and the old buffer
        // keeps all of its samples.
        while (processor.isBusy())
        {
            // The old B plays on, whole, until the new one replaces it.
            ASSERT_EQ (processor.state.load(), ProcessorState::Processed);
            ASSERT_EQ (processor.getProcessedBuffer()->getNumSamples(), length);
            std::this_thread::yield();
        }
        // The new B is a different buffer object, not the old one altered in place.
        EXPECT_NE (processor.getProcessedBuffer(), before);

        EXPECT_FALSE (processor.isDeliverableOutOfDate());
        // With B now up to date, a second rerun is refused.
        EXPECT_FALSE (processor.startOutputStage()) << "nothing left to do";
        EXPECT_TRUE (
            sameSamples (*processor.getProcessedBuffer(), OutputStage::run (chain, rate, settings).audio));
    }
    EXPECT_FALSE (mix.home.file ("early.wav").exists());
}

TEST (ProcessorOutputStage, SettingsChangedWhileAJobRunsEndInTheNewestOnes)
{
    const LoudnessFullyUp loudKnob;
    const auto chain = chainOutput();
    // These differ from both earlier settings in ceiling and target, so a B made with either of
    // those would fail the comparison.
    const auto newest = withCeiling (-2.0, LoudnessTarget::apple());

    {
        SCOPED_TRACE ("changed during processing");
        test::TemporaryFolder home;
        Processor processor;
        const auto file = home.file ("mix.wav");
        test::writeAudioFile (file, loudMix(), rate);
        processor.setPathToLoad (file.getFullPathName());
        ASSERT_TRUE (processor.startLoad());
        ASSERT_TRUE (waitUntilIdle (processor));
        processor.setOutputSettings (withCeiling (-1.0));
        ASSERT_TRUE (processor.startProcessing());
        // Set right after the job starts, while it is still running. The job must still finish
        // with B made for these newest settings.
        processor.setOutputSettings (newest);
        ASSERT_TRUE (waitUntilIdle (processor));
        EXPECT_FALSE (processor.isDeliverableOutOfDate());
        EXPECT_TRUE (
            sameSamples (*processor.getProcessedBuffer(), OutputStage::run (chain, rate, newest).audio));
    }
    {
        SCOPED_TRACE ("changed during a rerun of the stage");
        ProcessedMix mix (withCeiling (std::nullopt));
        mix.processor.setOutputSettings (withCeiling (-1.0, LoudnessTarget::streaming()));
        ASSERT_TRUE (mix.processor.startOutputStage());
        mix.processor.setOutputSettings (newest);
        ASSERT_TRUE (waitUntilIdle (mix.processor));
        // The rerun may have finished before the change arrived. In that case B is out of date,
        // and one more rerun is allowed before the check.
        if (mix.processor.isDeliverableOutOfDate())
        {
            // The first rerun ended before the change: one more brings B up to date.
            ASSERT_TRUE (mix.processor.startOutputStage());
            ASSERT_TRUE (waitUntilIdle (mix.processor));
        }
        EXPECT_FALSE (mix.processor.isDeliverableOutOfDate());
        EXPECT_TRUE (
            sameSamples (*mix.processor.getProcessedBuffer(), OutputStage::run (chain, rate, newest).audio));
    }
}

TEST (ProcessorOutputStage, SavingWritesBOrConvertsTheChainsOutputOnTheWorker)
{
    const LoudnessFullyUp loudKnob;
    ProcessedMix mix (withCeiling (-1.0));
    auto& processor = mix.processor;
    // Kept so that each save can be checked to leave this same buffer as B.
    const auto deliverable = processor.getProcessedBuffer();

    struct Case
    {
        const char* name;
        AudioFileFormat format;
        int bits;
        std::optional<int> outputRate;
    };
    // Two formats at the track's own rate, and one WAV converted to 48 kHz from the chain's
    // output.
    const Case cases[] = {
        {"b.wav", AudioFileFormat::wav, 24, std::nullopt},
        {"b.flac", AudioFileFormat::flac, 24, std::nullopt},
        {"converted.wav", AudioFileFormat::wav, 24, 48000},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto settings = processor.getOutputSettings();
        settings.format = testCase.format;
        settings.bitsPerSample = testCase.bits;
        settings.outputRate = testCase.outputRate;
        const auto file = mix.home.file (testCase.name);

        ASSERT_TRUE (processor.startSave (file, settings));
        // A save is already running, so a second start is refused.
        EXPECT_FALSE (processor.startSave (file, settings)) << "one job at a time";
        ASSERT_TRUE (waitUntilIdle (processor));
        ASSERT_TRUE (processor.getLastSaveResult().wasOk())
            << processor.getLastSaveResult().getErrorMessage();
        EXPECT_EQ (processor.getProcessedBuffer(), deliverable) << "saving leaves B as it is";

        const auto written = test::readAudioFile (file);
        // Without outputRate the file keeps 44100. For 48 kHz, lround(44100 × 48000 / 44100) gives
        // 48000 samples.
        const auto writtenRate = (double) testCase.outputRate.value_or ((int) rate);
        EXPECT_EQ (written.sampleRate, writtenRate);
        ASSERT_EQ (written.audio.getNumSamples(), (int) std::lround (length * writtenRate / rate));
        // The -1 dB ceiling holds in every file, the converted one included.
        EXPECT_LE (juce::Decibels::gainToDecibels (peakOf (written.audio)), -1.0f);

        if (!testCase.outputRate.has_value())
        {
            // A 24-bit sample step is 1/2^23 of full scale, so rounding moves a sample by at most
            // half of that. The 1.001 factor allows float slack.
            const float halfStep = 0.5f / (float) (1 << 23);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_NEAR (written.audio.getSample (ch, i), deliverable->getSample (ch, i),
                                 halfStep * 1.001f)
                        << "channel " << ch << " sample " << i;
        }
    }
}

TEST (ProcessorOutputStage, AFailedSaveIsReportedAndWritesNothing)
{
    const LoudnessFullyUp loudKnob;
    ProcessedMix mix (withCeiling (-1.0));
    // The folder does not exist, so the write must fail.
    const auto file = mix.home.file ("missing folder/b.wav");
    ASSERT_TRUE (mix.processor.startSave (file, mix.processor.getOutputSettings()));
    ASSERT_TRUE (waitUntilIdle (mix.processor));
    // startSave accepted the job. The failure only shows up after the worker ends, in
    // getLastSaveResult.
    EXPECT_TRUE (mix.processor.getLastSaveResult().failed());
    EXPECT_FALSE (file.exists());
}

TEST (ProcessorOutputStage, WithTheCeilingOffATargetStillMakesBAtIt)
{
    const auto chain = chainOutput();
    // custom returns an optional, which is dereferenced here for a -6 LUFS aim.
    const LoudnessTarget targets[] = {LoudnessTarget::broadcast(), *LoudnessTarget::custom (-6.0)};
    for (const auto& target : targets)
    {
        SCOPED_TRACE (target.describe().toStdString());
        ProcessedMix mix (withCeiling (std::nullopt, target));
        const auto deliverable = mix.processor.getProcessedBuffer();
        ASSERT_EQ (deliverable->getNumSamples(), length);
        // With the ceiling off, the target alone must still change B and bring its loudness within
        // the target's tolerance.
        EXPECT_FALSE (sameSamples (*deliverable, chain)) << "B is not the chain's output";
        EXPECT_NEAR (test::ebur128Loudness (*deliverable, rate), target.getLufs(), target.getToleranceLu());
    }
}

namespace
{
    /** Two minutes of which the job processes the first few seconds: the chain
        is soon done, and the stage still has the whole track before it. */
    struct LongTrack
    {
        test::TemporaryFolder home;
        Processor processor;

        LongTrack()
        {
            // 120 × 44100 = 5292000 samples, exactly 120 copies of loudMix. The min guard never
            // cuts the last copy.
            const int samples = (int) (120.0 * rate);
            juce::AudioBuffer<float> track (2, samples);
            const auto mix = loudMix();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < samples; i += length)
                    track.copyFrom (ch, i, mix, ch, 0, std::min (length, samples - i));
            const auto file = home.file ("long.wav");
            test::writeAudioFile (file, track, rate);
            processor.loadFile (file);
            // A selection of 0 to 0.03 of 120 s is 3.6 s, so the chain finishes quickly while the
            // stage still works over the whole track.
            processor.selectionOnly = true;
            processor.selectionStart = 0.0;
            processor.selectionEnd = 0.03;
        }

        /** Asks the job to stop once the stage making B has begun and before it ends. */
        void cancelWhileTheStageRuns()
        {
            // Returns as soon as the stage reports progress strictly between 0 and 1, or when the
            // job has ended. The next assert tells these two apart.
            ASSERT_TRUE (test::waitFor (
                [this]
                {
                    const float done = processor.getDeliverableProgress();
                    return (done > 0.0f && done < 1.0f) || !processor.isBusy();
                },
                std::chrono::seconds (120)));
            ASSERT_TRUE (processor.isBusy()) << "the job ended before the stage could be stopped";
            // Requested while the stage is partway, so the check afterwards shows it stopped
            // before reaching 1.
            processor.cancelJob();
            ASSERT_TRUE (waitUntilIdle (processor));
        }
    };
} // namespace

TEST (ProcessorOutputStage, ACancelWhileTheStageRunsStopsItBeforeItsEnd)
{
    const LoudnessFullyUp loudKnob;
    const auto settings = withCeiling (-1.0, LoudnessTarget::streaming());
    {
        SCOPED_TRACE ("after processing");
        LongTrack track;
        track.processor.setOutputSettings (settings);
        ASSERT_TRUE (track.processor.startProcessing());
        track.cancelWhileTheStageRuns();
        EXPECT_LT (track.processor.getDeliverableProgress(), 1.0f) << "the stage stopped before its end";
        EXPECT_TRUE (track.processor.wasLastJobCancelled());
        // A cancel during PROCESS leaves no B at all: the state falls back to Loaded and the
        // processed buffer is empty.
        EXPECT_EQ (track.processor.state.load(), ProcessorState::Loaded);
        EXPECT_EQ (track.processor.getProcessedBuffer()->getNumSamples(), 0);
    }
    {
        SCOPED_TRACE ("on a rerun of the stage");
        LongTrack track;
        track.processor.setOutputSettings (withCeiling (std::nullopt));
        ASSERT_TRUE (track.processor.startProcessing());
        ASSERT_TRUE (waitUntilIdle (track.processor));
        // The B from the finished PROCESS. A cancelled rerun must leave this exact buffer in
        // place.
        const auto before = track.processor.getProcessedBuffer();
        track.processor.setOutputSettings (settings);
        ASSERT_TRUE (track.processor.startOutputStage());
        track.cancelWhileTheStageRuns();
        EXPECT_LT (track.processor.getDeliverableProgress(), 1.0f) << "the stage stopped before its end";
        EXPECT_EQ (track.processor.getProcessedBuffer(), before) << "B stays as it was";
        // The newer settings were never applied, so B remains out of date after the cancel.
        EXPECT_TRUE (track.processor.isDeliverableOutOfDate());
    }
}

} // namespace tarnwell

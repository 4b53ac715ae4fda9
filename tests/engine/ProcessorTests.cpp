/*
 * Tests the Processor's jobs from load to processed result. The covered cases are reading WAV and
 * AIFF files, leaving everything unchanged when a file cannot be read, processing whole tracks and
 * selections, refusing a second job while one runs, cancelling, and handing buffers out as shared
 * pointers that readers can hold. A small fixture starts each job and then polls until the wanted
 * state is reached with no job running. Several tests check the log lines a job writes, and some
 * ask for a cancel from inside the job so that the point where it stops does not depend on thread
 * timing.
 */
#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <thread>

namespace tarnwell
{
namespace
{
    // Checks isBusy as well as the state, because the state can already equal the wanted one from
    // an earlier job, for example Loaded before a reload. The limit is 60 seconds.
    bool waitForState (const Processor& processor, ProcessorState wanted)
    {
        return test::waitFor ([&] { return processor.state.load() == wanted && !processor.isBusy(); },
                              std::chrono::seconds (60));
    }

    // Members are destroyed in reverse order, so the processor goes before the folder that holds
    // its files.
    struct LoadedProcessor
    {
        test::TemporaryFolder home;
        Processor processor;

        // An ASSERT inside this helper returns only from the helper, so the calling test keeps
        // running after a failure here.
        void load (const juce::File& file)
        {
            processor.setPathToLoad (file.getFullPathName());
            ASSERT_TRUE (processor.startLoad());
            ASSERT_TRUE (waitForState (processor, ProcessorState::Loaded));
        }

        // Every call overwrites the same source.wav in the fixture's folder.
        void loadSignal (int channels, int samples, double rate = 44100.0)
        {
            const auto file = home.file ("source.wav");
            test::writeAudioFile (file, test::makeTestSignal (channels, samples, rate), rate);
            load (file);
        }

        void process()
        {
            ASSERT_TRUE (processor.startProcessing());
            ASSERT_TRUE (waitForState (processor, ProcessorState::Processed));
        }
    };

    // Stops at the first sample outside the tolerance and reports its channel and index.
    void expectBuffersEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                             float tolerance)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), tolerance)
                    << "channel " << ch << " sample " << i;
    }
} // namespace

TEST (Processor, StartsEmpty)
{
    Processor processor;
    EXPECT_EQ (processor.state.load(), ProcessorState::Empty);
    // The stage count is 13 before any job has set it.
    EXPECT_EQ (processor.progress.stageCount.load(), 13);
    EXPECT_EQ (processor.sampleRate.load(), 44100.0);
    EXPECT_EQ (processor.getSourceBuffer()->getNumSamples(), 0);
    EXPECT_EQ (processor.getProcessedBuffer()->getNumSamples(), 0);
    EXPECT_TRUE (processor.progress.getStageText().isEmpty());
    EXPECT_FALSE (processor.hasStateChanged());
    // Processing is refused while no track is loaded.
    EXPECT_FALSE (processor.startProcessing()) << "nothing to process before a load";
}

TEST (Processor, LoadsWavAndAiffWholeWithNamesAndLines)
{
    // Covers a name with a space and both AIFF extensions.
    for (const auto* name : {"My Song.wav", "other.aiff", "third.aif"})
    {
        SCOPED_TRACE (name);
        LoadedProcessor fixture;
        const auto file = fixture.home.file (name);
        const auto signal = test::makeTestSignal (2, 3000, 48000.0);
        test::writeAudioFile (file, signal, 48000.0);

        test::DiagnosticCapture log;
        fixture.load (file);
        auto& processor = fixture.processor;

        EXPECT_TRUE (processor.lastLoadSucceeded());
        EXPECT_TRUE (processor.hasStateChanged());
        // hasStateChanged clears what it reports, so a second call straight away returns false.
        EXPECT_FALSE (processor.hasStateChanged()) << "a change is reported once";
        EXPECT_EQ (processor.numChannels.load(), 2);
        EXPECT_EQ (processor.numSamples.load(), 3000);
        EXPECT_EQ (processor.sampleRate.load(), 48000.0);
        // A tolerance of 1/(1<<22), about 2.4e-7, allows for the sample format the file was
        // written in.
        expectBuffersEqual (*processor.getSourceBuffer(), signal, 1.0f / (1 << 22));

        const auto names = processor.getFileNames();
        EXPECT_EQ (names.fileName, file.getFileName());
        EXPECT_EQ (names.fullPath, file.getFullPathName());
        EXPECT_EQ (names.folderPath, fixture.home.get().getFullPathName() + "/");
        EXPECT_EQ (names.fileExtension, file.getFileExtension());
        EXPECT_EQ (names.baseName, file.getFileNameWithoutExtension());

        // The expected log lines are the extension, then the file name and the folder each
        // prefixed with " ____", then "ref: " with the base name, then the sample count.
        const std::vector<std::string> expected{
            file.getFileExtension().toStdString(), " ____" + names.fileName.toStdString(),
            " ____" + names.folderPath.toStdString(), "ref: " + names.baseName.toStdString(), "3000"};
        EXPECT_EQ (log.lines(), expected);
    }
}

TEST (Processor, UnreadableFilesChangeNothing)
{
    LoadedProcessor fixture;
    fixture.loadSignal (2, 1000);
    auto& processor = fixture.processor;
    // Processing first gives a result and a recipe that the failed loads must keep.
    fixture.process();
    const auto before = processor.getSourceBuffer();
    const auto result = processor.getProcessedBuffer();
    const auto names = processor.getFileNames();

    // Builds a 16-bit stereo WAV in memory. The writer owns the MemoryOutputStream and is
    // destroyed at the end of the inner scope, which finishes the data before the first 12 bytes
    // are reused below.
    juce::MemoryBlock validWav;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (validWav, false), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (test::makeTestSignal (2, 500, 44100.0), 0, 500);
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    // The cases cover plain text, an empty file, a bare 12-byte header, a missing file, text
    // behind each format's usual opening bytes, and a file with no extension.
    const std::vector<Case> cases{
        {"text.wav", juce::MemoryBlock ("this is not audio", 17)},
        {"empty.wav", {}},
        {"header-only.wav", juce::MemoryBlock (validWav.getData(), 12)},
        {"missing.mp3", {}},
        {"text.mp3", juce::MemoryBlock ("ID3 this is not audio", 21)},
        {"text.flac", juce::MemoryBlock ("fLaC this is not audio", 22)},
        {"text.ogg", juce::MemoryBlock ("OggS this is not audio", 22)},
        {"noextension", juce::MemoryBlock ("RIFF", 4)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = fixture.home.file (c.name);
        // missing.mp3 is never created, so that case reads a path that does not exist.
        if (juce::String (c.name) != "missing.mp3")
        {
            file.create();
            file.appendData (c.content.getData(), c.content.getSize());
        }

        test::DiagnosticCapture log;
        processor.setPathToLoad (file.getFullPathName());
        // The job is accepted even for an unreadable file; the failure only shows once it has
        // ended.
        ASSERT_TRUE (processor.startLoad());
        processor.waitUntilIdle();

        EXPECT_EQ (processor.getSourceBuffer(), before);
        EXPECT_EQ (processor.getProcessedBuffer(), result);
        EXPECT_TRUE (processor.getRecipe ({}).has_value());
        EXPECT_EQ (processor.numSamples.load(), 1000);
        EXPECT_EQ (processor.numChannels.load(), 2);
        EXPECT_EQ (processor.getFileNames().fullPath, names.fullPath);
        EXPECT_EQ (processor.state.load(), ProcessorState::Processed);
        EXPECT_FALSE (processor.lastLoadSucceeded());
        // A failed read writes the first four log lines but not the sample count line.
        EXPECT_EQ (log.lines().size(), 4u) << "no sample count line without a reader";
    }
}

TEST (Processor, TruncatedWavLoadsWhatIsThere)
{
    LoadedProcessor fixture;
    const auto file = fixture.home.file ("cut.wav");
    test::writeAudioFile (file, test::makeTestSignal (2, 2000, 44100.0), 44100.0, 16);
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // Cuts 1000 bytes off the end, about 250 frames of 16-bit stereo.
    file.replaceWithData (data.getData(), data.getSize() - 1000);

    fixture.load (file);
    const auto source = fixture.processor.getSourceBuffer();
    EXPECT_EQ (source->getNumChannels(), 2);
    EXPECT_GT (source->getNumSamples(), 0);
    for (int ch = 0; ch < source->getNumChannels(); ++ch)
        for (int i = 0; i < source->getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (source->getSample (ch, i)));
}

TEST (Processor, FileOfZeroSamplesLoadsAndProcessesToNothing)
{
    LoadedProcessor fixture;
    // Writes a file with two channels and no samples.
    fixture.loadSignal (2, 0);
    EXPECT_EQ (fixture.processor.getSourceBuffer()->getNumSamples(), 0);
    EXPECT_EQ (fixture.processor.numSamples.load(), 0);

    fixture.process();
    EXPECT_EQ (fixture.processor.getProcessedBuffer()->getNumSamples(), 0);
}

TEST (Processor, JobCountsStagesByChannelsAndReportsQualityTaps)
{
    struct Case
    {
        int channels;
        float quality;
        int stageCount;
        const char* taps;
    };
    // Two channels are expected to give 14 stages, and one, three or four channels 13. The taps
    // text expected in the log depends on the quality value.
    const Case cases[] = {{1, 0.0f, 13, "57"},  {2, 0.45f, 14, "147"}, {2, 0.5f, 14, "157"},
                          {1, 1.0f, 13, "257"}, {2, 0.005f, 14, "59"}, {3, 0.45f, 13, "147"},
                          {4, 0.45f, 13, "147"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, quality " << c.quality);
        LoadedProcessor fixture;
        fixture.loadSignal (c.channels, 2000);

        auto parameters = startupParameterValues;
        parameters[ParameterIndex::quality] = c.quality;
        // Quality is read from the shared parameters. They are restored right after the job so the
        // next case starts from the startup values.
        storeMasteringParameters (parameters);

        test::DiagnosticCapture log;
        fixture.process();
        storeMasteringParameters (startupParameterValues);

        EXPECT_EQ (fixture.processor.progress.stageCount.load(), c.stageCount);
        EXPECT_EQ (fixture.processor.progress.stagesStarted.load(), c.stageCount);
        EXPECT_TRUE (log.contains (std::string ("Linear Phase Taps : ") + c.taps));
        // The last log line names the number of stages completed.
        EXPECT_EQ (log.lines().back(), "Tasks complete " + std::to_string (c.stageCount));

        const auto processed = fixture.processor.getProcessedBuffer();
        EXPECT_EQ (processed->getNumChannels(), c.channels);
        EXPECT_EQ (processed->getNumSamples(), 2000);
        EXPECT_TRUE (fixture.processor.getLastJobError().isEmpty());
    }
}

TEST (Processor, SelectionLeavesEverythingOutsideTheRangeSilent)
{
    LoadedProcessor fixture;
    fixture.loadSignal (2, 1000);
    auto& processor = fixture.processor;
    // On 1000 samples, a selection from 0.25 to 0.5 covers samples 250 to 499. Only the samples
    // outside it are checked, and they must be exactly zero.
    processor.selectionOnly = true;
    processor.selectionStart = 0.25;
    processor.selectionEnd = 0.5;
    fixture.process();

    const auto processed = processor.getProcessedBuffer();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
        {
            if (i < 250 || i >= 500)
            {
                ASSERT_EQ (processed->getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
            }
        }
}

TEST (Processor, EmptySelectionProcessesNothing)
{
    LoadedProcessor fixture;
    fixture.loadSignal (2, 1000);
    fixture.processor.selectionOnly = true;
    // A start equal to the end selects nothing. The result keeps the full length of 1000 samples
    // but every sample is zero.
    fixture.processor.selectionStart = 0.4;
    fixture.processor.selectionEnd = 0.4;
    fixture.process();

    const auto processed = fixture.processor.getProcessedBuffer();
    EXPECT_EQ (processed->getNumSamples(), 1000);
    EXPECT_EQ (processed->getMagnitude (0, 1000), 0.0f);
}

TEST (Processor, OneJobAtATime)
{
    LoadedProcessor fixture;
    // Four seconds makes it likely the job is still running at the check below. If it has already
    // finished, the refusals are not checked.
    fixture.loadSignal (2, 44100 * 4);
    auto& processor = fixture.processor;

    ASSERT_TRUE (processor.startProcessing());
    if (processor.isBusy())
    {
        EXPECT_FALSE (processor.startLoad());
        EXPECT_FALSE (processor.startProcessing());
    }
    processor.waitUntilIdle();
    EXPECT_EQ (processor.state.load(), ProcessorState::Processed);
    // A processed track may be processed again once the job has ended.
    EXPECT_TRUE (processor.startProcessing()) << "a processed track can be processed again";
    processor.waitUntilIdle();
}

TEST (Processor, PollingWhileJobsRunSeesWholeValues)
{
    LoadedProcessor fixture;
    fixture.loadSignal (2, 44100 * 2);
    auto& processor = fixture.processor;

    ASSERT_TRUE (processor.startProcessing());
    juce::StringArray textsSeen;
    // Polls every accessor while the job runs. The total must stay between 0 and 1, and the
    // published buffer must be either empty or the full 88200 samples, never partly written.
    while (processor.isBusy() || processor.state.load() != ProcessorState::Processed)
    {
        processor.hasStateChanged();
        processor.hasProgressed();
        const auto total = processor.progress.getJobTotal();
        ASSERT_GE (total, 0.0f);
        ASSERT_LE (total, 1.0f);
        textsSeen.addIfNotAlreadyThere (processor.progress.getStageText());

        // While the job runs, the published result is either empty or complete.
        const auto processed = processor.getProcessedBuffer();
        ASSERT_TRUE (processed->getNumSamples() == 0 || processed->getNumSamples() == 44100 * 2);
        std::this_thread::yield();
    }
    EXPECT_EQ (processor.getProcessedBuffer()->getNumSamples(), 44100 * 2);
    EXPECT_FALSE (textsSeen.isEmpty());
}

TEST (Processor, ReadersKeepReplacedBuffersAlive)
{
    LoadedProcessor fixture;
    fixture.loadSignal (1, 500);
    // The shared pointer held here keeps the old buffer alive, unchanged, after a new load
    // replaces it.
    const auto heldSource = fixture.processor.getSourceBuffer();
    const auto copy = *heldSource;

    fixture.loadSignal (2, 700);
    EXPECT_NE (fixture.processor.getSourceBuffer(), heldSource);
    expectBuffersEqual (*heldSource, copy, 0.0f);
}

TEST (Processor, DestroyingDuringAJobStopsItAndWaitsForIt)
{
    for (bool processing : {false, true})
    {
        SCOPED_TRACE (processing ? "processing" : "loading");
        test::TemporaryFolder home;
        const auto file = home.file ("long.wav");
        test::writeAudioFile (file, test::makeTestSignal (2, 44100 * 3, 44100.0), 44100.0);

        test::DiagnosticCapture log;
        auto processor = std::make_unique<Processor>();
        processor->setPathToLoad (file.getFullPathName());
        ASSERT_TRUE (processor->startLoad());
        if (processing)
        {
            ASSERT_TRUE (waitForState (*processor, ProcessorState::Loaded));
            ASSERT_TRUE (processor->startProcessing());
        }
        // Destroys the processor while its job is running. For processing, the log must show a
        // cancel and not the "Tasks complete 14" that a finished two-channel job would write.
        processor.reset();
        if (processing)
        {
            EXPECT_TRUE (log.contains ("Processing cancelled"));
            EXPECT_FALSE (log.contains ("Tasks complete 14")) << "the job was stopped, not waited for";
        }
    }
}

namespace
{
    /** Asks for the stop from the load job's own thread, as soon as the job has
        begun and before it reads: whatever the threads' timing, the read is cut short. */
    struct CancelWhenLoadStarts final : ProcessorListener
    {
        explicit CancelWhenLoadStarts (Processor& p)
            : processor (p)
        {
        }

        void processorStateChanged() override
        {
            // Only the change into Loading triggers the cancel; every other state change is
            // ignored.
            if (processor.state.load() == ProcessorState::Loading)
                processor.cancelJob();
        }

        Processor& processor;
    };

    // Collects the log lines that begin with the given text, in order.
    std::vector<std::string> linesStartingWith (const test::DiagnosticCapture& log, const std::string& start)
    {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.starts_with (start))
                found.push_back (line);
        return found;
    }
} // namespace

TEST (Processor, ACancelledProcessingJobStopsBeforeItsEndAndPublishesNothing)
{
    LoadedProcessor fixture;
    fixture.loadSignal (2, 44100 * 2);
    auto& processor = fixture.processor;
    const auto source = processor.getSourceBuffer();

    // The stop is asked for from inside the job, at the re-alignment: the job ends
    // there whatever the threads' timing.
    processor.progress.onStageText = [&processor] (const juce::String& text)
    {
        // The re-alignment text is the fourth stage, which matches the stagesStarted count checked
        // below.
        if (text == "Re aligning post filter")
            processor.cancelJob();
    };

    test::DiagnosticCapture log;
    ASSERT_TRUE (processor.startProcessing());
    processor.waitUntilIdle();
    // The callback is cleared so the job run further down is not cancelled too.
    processor.progress.onStageText = {};

    EXPECT_TRUE (log.contains ("Processing cancelled"));
    EXPECT_TRUE (linesStartingWith (log, "Tasks complete").empty());
    EXPECT_TRUE (linesStartingWith (log, "Anaylising").empty()) << "no stage after the one that saw the stop";
    EXPECT_EQ (processor.progress.stagesStarted.load(), 4);
    EXPECT_TRUE (processor.wasLastJobCancelled());
    EXPECT_TRUE (processor.getLastJobError().isEmpty());
    EXPECT_EQ (processor.getProcessedBuffer()->getNumSamples(), 0);
    EXPECT_EQ (processor.getSourceBuffer(), source);
    // A cancelled processing job puts the state back to Loaded with an empty result, and that
    // change is still reported to a caller that polls.
    EXPECT_EQ (processor.state.load(), ProcessorState::Loaded);
    EXPECT_TRUE (processor.hasStateChanged());
    EXPECT_EQ (processor.getSeenState(), ProcessorState::Loaded);

    // The next job runs whole.
    fixture.process();
    EXPECT_FALSE (processor.wasLastJobCancelled());
    EXPECT_EQ (processor.getProcessedBuffer()->getNumSamples(), 44100 * 2);
}

TEST (Processor, ACancelledLoadKeepsThePreviousSource)
{
    LoadedProcessor fixture;
    fixture.loadSignal (1, 1000);
    auto& processor = fixture.processor;
    const auto previous = processor.getSourceBuffer();

    const auto file = fixture.home.file ("long.wav");
    // A ten-second file is long enough to be cut short by the listener's cancel.
    test::writeAudioFile (file, test::makeTestSignal (2, 44100 * 10, 44100.0), 44100.0);
    CancelWhenLoadStarts canceller (processor);
    // listener is a raw pointer to a local object, so it is reset to nullptr once the job has
    // ended and before that object goes out of scope.
    processor.listener = &canceller;

    test::DiagnosticCapture log;
    processor.setPathToLoad (file.getFullPathName());
    ASSERT_TRUE (processor.startLoad());
    processor.waitUntilIdle();
    processor.listener = nullptr;

    EXPECT_TRUE (log.contains ("Loading cancelled"));
    // The sample count line, 441000, must not appear, because the read was cut short.
    EXPECT_FALSE (log.contains (std::to_string (44100 * 10)));
    EXPECT_TRUE (processor.wasLastJobCancelled());
    EXPECT_FALSE (processor.lastLoadSucceeded());
    EXPECT_EQ (processor.getSourceBuffer(), previous);
    EXPECT_EQ (processor.numSamples.load(), 1000);
    EXPECT_EQ (processor.state.load(), ProcessorState::Loaded);

    fixture.load (file);
    EXPECT_EQ (processor.numSamples.load(), 44100 * 10) << "a load after a cancelled one reads its file";
}

TEST (Processor, LoadingInPiecesReadsTheWholeFile)
{
    // Longer than one piece, and not a whole number of them.
    LoadedProcessor fixture;
    // 200001 three-channel samples: longer than one piece and not a whole number of pieces.
    const auto signal = test::makeTestSignal (3, 200'001, 48000.0);
    const auto file = fixture.home.file ("pieces.wav");
    test::writeAudioFile (file, signal, 48000.0);
    fixture.load (file);
    expectBuffersEqual (*fixture.processor.getSourceBuffer(), signal, 1.0f / (1 << 22));
}

TEST (Processor, ALoadToldWhereToReportItsReadingEndsWithTheWholeFileRead)
{
    LoadedProcessor fixture;
    const auto file = fixture.home.file ("pieces.wav");
    test::writeAudioFile (file, test::makeTestSignal (2, 200'001, 48000.0), 48000.0);
    const test::DiagnosticCapture quiet;

    std::atomic<float> fractionRead{0.0f};
    // loadFile returns once the load has finished, and the fraction it was given must end at
    // exactly 1.
    fixture.processor.loadFile (file, &fractionRead);
    EXPECT_EQ (fixture.processor.numSamples.load(), 200'001);
    EXPECT_EQ (fractionRead.load(), 1.0f);
}

TEST (Processor, EveryFinishedJobIsSeenEvenWhenTheStateEndsWhereItWas)
{
    LoadedProcessor fixture;
    fixture.loadSignal (2, 1000);
    auto& processor = fixture.processor;
    processor.hasStateChanged();
    EXPECT_EQ (processor.getSeenState(), ProcessorState::Loaded);

    // The state goes from Loaded through Loading back to Loaded between two polls, and the change
    // must still be reported.
    fixture.loadSignal (1, 500); // Loaded, Loading, Loaded between two polls
    EXPECT_TRUE (processor.hasStateChanged());
    EXPECT_EQ (processor.getSeenState(), ProcessorState::Loaded);
    EXPECT_FALSE (processor.hasStateChanged());

    fixture.process();
    fixture.process(); // Processed, Processing, Processed
    EXPECT_TRUE (processor.hasStateChanged());
    EXPECT_EQ (processor.getSeenState(), ProcessorState::Processed);
    EXPECT_FALSE (processor.hasStateChanged());

    // Long enough that the job cannot end before the state is read.
    fixture.loadSignal (2, 44100 * 10);
    ASSERT_TRUE (processor.startProcessing());
    EXPECT_EQ (processor.state.load(), ProcessorState::Processing) << "the job counts as started at once";
    processor.waitUntilIdle();
}

} // namespace tarnwell

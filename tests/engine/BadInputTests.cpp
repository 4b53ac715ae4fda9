/*
 * Feeds malformed or extreme inputs through the whole load-then-process path and checks that
 * nothing yields non-finite output or a crash. The inputs are lying or channel-less WAV headers,
 * eight channels, unusual rates, one-sample files, NaN and infinite samples, full-scale squares, a
 * job whose memory cannot be allocated, and an oversized presets file. loadAndProcess runs one
 * Processor through loadFile and then process with the startup parameters, and condenses the
 * result into an Outcome. Files are written either through the test audio writer or byte by byte
 * by writeHandMadeWav.
 */
#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "presets/PresetLibrary.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwell
{
namespace
{
    /** What a bad file led to: whether the load read it, and whether the job that
        followed produced a finite result of the source's shape or refused. */
    struct Outcome
    {
        // When false, none of the fields after samples are filled in.
        bool loaded = false;
        int channels = 0;
        int samples = 0;
        juce::String jobError;
        // Starts true and is ANDed with each sample, so a single NaN or infinity anywhere makes it
        // false.
        bool outputFinite = true;
        // The largest absolute sample of the processed buffer. Zero means silent or empty output.
        float outputPeak = 0.0f;
    };

    Outcome loadAndProcess (const juce::File& file)
    {
        test::DiagnosticCapture quiet;
        Outcome outcome;
        Processor processor;
        processor.loadFile (file);
        outcome.loaded = processor.lastLoadSucceeded();
        outcome.channels = processor.numChannels.load();
        outcome.samples = processor.numSamples.load();
        if (!outcome.loaded)
            return outcome;

        // The job reads the stored mastering parameters, so they are set to the startup values
        // before process.
        storeMasteringParameters (startupParameterValues);
        processor.process();
        outcome.jobError = processor.getLastJobError();

        const auto processed = processor.getProcessedBuffer();
        for (int ch = 0; ch < processed->getNumChannels(); ++ch)
            for (int i = 0; i < processed->getNumSamples(); ++i)
            {
                const auto x = processed->getSample (ch, i);
                outcome.outputFinite = outcome.outputFinite && std::isfinite (x);
                outcome.outputPeak = std::max (outcome.outputPeak, std::abs (x));
            }

        // A refused job may leave a buffer of any size, so the shape is only checked when there
        // was no error.
        if (outcome.jobError.isEmpty())
        {
            EXPECT_EQ (processed->getNumChannels(), outcome.channels);
            EXPECT_EQ (processed->getNumSamples(), outcome.samples);
        }
        return outcome;
    }

    juce::File writeFloatWav (const test::TemporaryFolder& home, const juce::String& name,
                              const juce::AudioBuffer<float>& buffer, double rate)
    {
        const auto file = home.file (name);
        // The last argument asks the test writer for 32-bit samples; the "Float" in this helper's
        // name relies on that.
        test::writeAudioFile (file, buffer, rate, 32);
        return file;
    }

    /** A plain 16-bit PCM WAV file whose header states channels and a data size of
        declaredDataBytes, followed by frames of a quiet ramp. */
    juce::File writeHandMadeWav (const test::TemporaryFolder& home, const juce::String& name, int channels,
                                 int frames, juce::uint32 declaredDataBytes)
    {
        juce::MemoryOutputStream out;
        // Two bytes per 16-bit sample. The max keeps sample data in a zero-channel file: 100
        // frames still write 200 bytes.
        const auto actualBytes = (juce::uint32) (frames * std::max (channels, 1) * 2);
        out.write ("RIFF", 4);
        // The RIFF size counts everything after this field: the 36 header bytes that follow it
        // plus the real sample bytes.
        out.writeInt ((int) (36 + actualBytes));
        out.write ("WAVEfmt ", 8);
        // A 16-byte fmt chunk with format code 1 (integer PCM).
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        out.writeInt (44100 * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        // The only field that may disagree with the data that follows; every other size field
        // matches it.
        out.writeInt ((int) declaredDataBytes);
        for (juce::uint32 i = 0; i < actualBytes / 2; ++i)
            out.writeShort ((short) (i % 2000));

        const auto file = home.file (name);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
} // namespace

TEST (BadInput, WavWhoseHeaderClaimsMoreDataThanTheFileHolds)
{
    test::TemporaryFolder home;
    // 1000 stereo frames are 4000 real bytes, while the header claims 400,000,000.
    const auto file = writeHandMadeWav (home, "liar.wav", 2, 1000, 400000000);

    const auto outcome = loadAndProcess (file);
    ASSERT_TRUE (outcome.loaded);
    EXPECT_EQ (outcome.channels, 2);
    // A stereo 16-bit frame takes 4 bytes, so a 4044-byte file can hold at most 1011 frames. The
    // 44 header bytes leave slack above the 1000 real frames.
    EXPECT_LE (outcome.samples, file.getSize() / 4) << "no more frames than the file's bytes hold";
    EXPECT_GE (outcome.samples, 1000);
    EXPECT_TRUE (outcome.outputFinite);
}

TEST (BadInput, WavWithNoChannelsIsNotLoaded)
{
    test::TemporaryFolder home;
    // A zero channel count also makes the byte rate and block align zero in the header.
    const auto file = writeHandMadeWav (home, "nochannels.wav", 0, 100, 200);

    EXPECT_FALSE (loadAndProcess (file).loaded);
}

TEST (BadInput, EightChannelsAreAllProcessed)
{
    test::TemporaryFolder home;
    const auto file = writeFloatWav (home, "eight.wav", test::makeTestSignal (8, 4000, 48000.0), 48000.0);

    const auto outcome = loadAndProcess (file);
    ASSERT_TRUE (outcome.loaded);
    EXPECT_EQ (outcome.channels, 8);
    EXPECT_TRUE (outcome.jobError.isEmpty());
    EXPECT_TRUE (outcome.outputFinite);
    EXPECT_GT (outcome.outputPeak, 0.0f);
}

TEST (BadInput, UnusualSampleRatesProcessOrAreRefusedCleanly)
{
    // Each rate gets its own folder, so the files never collide between iterations.
    for (const double rate : {8000.0, 16000.0, 22050.0, 192000.0})
    {
        SCOPED_TRACE (rate);
        test::TemporaryFolder home;
        const auto file = writeFloatWav (home, "rate.wav", test::makeTestSignal (2, 3000, rate), rate);

        const auto outcome = loadAndProcess (file);
        ASSERT_TRUE (outcome.loaded);
        EXPECT_TRUE (outcome.outputFinite);
        EXPECT_TRUE (outcome.jobError.isEmpty()) << outcome.jobError;
        EXPECT_GT (outcome.outputPeak, 0.0f);
    }
}

TEST (BadInput, OneAndTwoSampleFiles)
{
    for (const int length : {1, 2})
    {
        SCOPED_TRACE (length);
        test::TemporaryFolder home;
        const auto file =
            writeFloatWav (home, "tiny.wav", test::makeTestSignal (2, length, 44100.0), 44100.0);

        const auto outcome = loadAndProcess (file);
        ASSERT_TRUE (outcome.loaded);
        EXPECT_EQ (outcome.samples, length);
        EXPECT_TRUE (outcome.jobError.isEmpty());
        EXPECT_TRUE (outcome.outputFinite);
    }
}

TEST (BadInput, FileOfNotANumbersAndInfinities)
{
    test::TemporaryFolder home;
    juce::AudioBuffer<float> buffer (2, 5000);
    // Channel ch starts at a different offset in this cycle, so the two channels never hold the
    // same special value at once. One sample in four is the finite 0.5.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.5f};
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, specials[(i + ch) % 4]);
    const auto file = writeFloatWav (home, "nan.wav", buffer, 44100.0);

    const auto outcome = loadAndProcess (file);
    ASSERT_TRUE (outcome.loaded);
    EXPECT_TRUE (outcome.outputFinite);
}

TEST (BadInput, FullScaleSquareWave)
{
    test::TemporaryFolder home;
    juce::AudioBuffer<float> buffer (2, 44100);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (i / 50) % 2 == 0 ? 1.0f : -1.0f);
    const auto file = writeFloatWav (home, "square.wav", buffer, 44100.0);

    const auto outcome = loadAndProcess (file);
    ASSERT_TRUE (outcome.loaded);
    EXPECT_TRUE (outcome.jobError.isEmpty());
    EXPECT_TRUE (outcome.outputFinite);
    EXPECT_GT (outcome.outputPeak, 0.1f);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The test lowers RLIMIT_AS in a child process. It is skipped under address and thread sanitizers,
// whose runtimes reserve large address ranges.
TEST (BadInput, JobWhoseBuffersCannotBeAllocatedSaysSoAndLeavesTheProcessorUsable)
{
    test::TemporaryFolder home;
    const auto big = home.file ("big.wav");
    // 6,000,000 silent stereo frames are the 48 MB of float source that the child loads.
    test::writeAudioFile (big, juce::AudioBuffer<float> (2, 6'000'000), 44100.0, 16);
    const auto small = home.file ("small.wav");
    test::writeAudioFile (small, test::makeTestSignal (2, 2000, 44100.0), 44100.0, 16);

    // The child loads 48 MB of source, then lives under an address-space limit
    // that leaves far too little for the job's processed and working buffers
    // (about five times the source).
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    // In the child, every outcome ends in _exit, which skips the test framework's exit handling.
    // The exit code is the only report: 10 means the load failed, 11 means the job did not fail as
    // it should, and 12 means the later small job failed.
    if (child == 0)
    {
        test::DiagnosticCapture quiet;
        Processor processor;
        processor.loadFile (big);
        if (!processor.lastLoadSucceeded())
            _exit (10);

        // Freed heap memory goes back to the system first, so the size read next is close to what
        // is actually in use.
        malloc_trim (0);
        rlimit limit{};
        getrlimit (RLIMIT_AS, &limit);
        std::ifstream status ("/proc/self/statm");
        size_t pages = 0;
        // The first field of statm is the process's total size in pages.
        status >> pages;
        // The new limit is the current size plus 64 MB, well below the roughly five times 48 MB
        // that the job's buffers would need.
        limit.rlim_cur = pages * (size_t) sysconf (_SC_PAGESIZE) + 64 * 1024 * 1024;
        setrlimit (RLIMIT_AS, &limit);

        processor.process();
        // The failed job must still report an error and leave the state at Processed. Anything
        // else fails with code 11 and prints what the job reported.
        if (processor.getLastJobError().isEmpty() || processor.state.load() != ProcessorState::Processed)
        {
            std::fprintf (stderr, "job ended with '%s', %d samples\n",
                          processor.getLastJobError().toRawUTF8(),
                          processor.getProcessedBuffer()->getNumSamples());
            _exit (11);
        }

        // A small file, loaded and processed in the same processor under the same limit, must
        // succeed, which shows the failure left nothing broken.
        processor.loadFile (small);
        processor.process();
        _exit (processor.getLastJobError().isEmpty() &&
                       processor.getProcessedBuffer()->getNumSamples() == 2000
                   ? 0
                   : 12);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    // If the child died from a signal rather than exiting, the allocation failure was not handled.
    ASSERT_TRUE (WIFEXITED (status)) << "the child died instead of reporting the failure";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
#endif

TEST (BadInput, HugePresetsFileAndPresetsWithoutChildren)
{
    test::TemporaryFolder home;
    const auto file = home.file ("Orlent/Tarnwell/presets.xml");
    file.getParentDirectory().createDirectory();

    // The first two presets have no child elements, one self-closing and one empty. Then 20,000
    // complete presets follow.
    std::string text ("<xml><presets><preset/><preset></preset>");
    const std::string one ("<preset><name>N</name><version>1</version><protected>false</protected><data>"
                           "<lowCut>0.5</lowCut></data></preset>");
    for (int i = 0; i < 20000; ++i)
        text += one;
    text += "</presets></xml>";
    file.replaceWithData (text.data(), text.size());

    test::DiagnosticCapture quiet;
    PresetLibrary library;
    library.load (home.get());
    ASSERT_EQ (library.size(), 20002);
    // A preset without children loads with an empty name, no protection and default values instead
    // of being dropped.
    EXPECT_TRUE (library.get (0)->name.isEmpty());
    EXPECT_FALSE (library.get (0)->isProtected);
    EXPECT_EQ (library.get (0)->values, ParameterValues{});
    // Index 2 is the first complete preset, whose single data entry sets lowCut.
    EXPECT_FLOAT_EQ (library.get (2)->values[ParameterIndex::lowCut], 0.5f);
}

} // namespace tarnwell

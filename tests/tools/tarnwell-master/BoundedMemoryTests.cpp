// tarnwell-master on the long-track path: the track's buffers in unlinked
// temporary files, taken on short tracks by setting a small memory budget. The
// same files as in memory, a peak memory that does not grow with the length,
// nothing left behind however a run ends, and a clear refusal without the disk.

#include "passes/TrackMemory.h"
#include "support/CommandLineTools.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarnwell
{
namespace
{
    /** Mebibytes below which no track stays in memory. */
    const juce::String everyTrackOnDisk ("0");
    const juce::String everyTrackInMemory ("100000");

    struct Child
    {
        pid_t pid = 0;
        juce::File out, err;
    };

    struct Finished
    {
        int exitStatus = -1;
        juce::String err;
    };

    /** A folder for one run: HOME, TMPDIR, the input and the output. */
    class MasterRun final
    {
    public:
        MasterRun()
        {
            for (auto* folder : {&home, &temporary, &work})
                folder->createDirectory();
        }

        juce::File file (const juce::String& name) const { return work.getChildFile (name); }
        const juce::File& temporaryFolder() const { return temporary; }

        /** Starts the program with arguments and the memory budget (MiB); more
            variables as NAME=VALUE, which win over the run's own. */
        Child start (const juce::StringArray& arguments, const juce::String& budget,
                     const juce::StringArray& variables = {}) const
        {
            std::vector<std::string> argumentTexts{TARNWELL_MASTER_PATH};
            for (const auto& argument : arguments)
                argumentTexts.push_back (argument.toStdString());

            // The first of two entries of one name is the one a program reads.
            std::vector<std::string> environment;
            for (const auto& variable : variables)
                environment.push_back (variable.toStdString());
            for (char** entry = environ; *entry != nullptr; ++entry)
            {
                const juce::String variable (*entry);
                if (!variable.startsWith ("HOME=") && !variable.startsWith ("TMPDIR=") &&
                    !variable.startsWith ("TARNWELL_"))
                    environment.emplace_back (*entry);
            }
            environment.push_back ("HOME=" + home.getFullPathName().toStdString());
            environment.push_back ("TMPDIR=" + temporary.getFullPathName().toStdString());
            environment.push_back ("TARNWELL_MEMORY_BUDGET_MB=" + budget.toStdString());

            Child child{0, captures.file ("stdout"), captures.file ("stderr")};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO,
                                              child.out.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO,
                                              child.err.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const auto argv = test::pointersTo (argumentTexts);
            const auto envp = test::pointersTo (environment);
            if (posix_spawn (&child.pid, TARNWELL_MASTER_PATH, &actions, nullptr, argv.data(), envp.data()) !=
                0)
                child.pid = 0;
            posix_spawn_file_actions_destroy (&actions);
            return child;
        }

        static Finished wait (const Child& child)
        {
            Finished finished;
            int status = 0;
            if (child.pid == 0 || waitpid (child.pid, &status, 0) != child.pid)
                return finished;
            finished.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            finished.err = child.err.loadFileAsString();
            return finished;
        }

        Finished run (const juce::StringArray& arguments, const juce::String& budget,
                      const juce::StringArray& variables = {}) const
        {
            return wait (start (arguments, budget, variables));
        }

        /** Everything in the work folder and TMPDIR, by name. */
        juce::StringArray contents() const
        {
            juce::StringArray names;
            for (const auto* folder : {&work, &temporary})
                for (const auto& entry : folder->findChildFiles (juce::File::findFilesAndDirectories, true))
                    names.add (entry.getRelativePathFrom (folder->getParentDirectory()));
            names.sort (false);
            return names;
        }

    private:
        const test::TemporaryFolder root;
        const test::TemporaryFolder captures;
        const juce::File home = root.file ("home");
        const juce::File temporary = root.file ("tmp");
        const juce::File work = root.file ("work");
    };

    void writeMix (const juce::File& file, int channels, int frames, double rate)
    {
        test::writeAudioFile (file, test::makeTestSignal (channels, frames, rate), rate);
    }

    /** A long mix without holding it in memory: a looped stretch of the test signal, 16 bit. */
    void writeLongMix (const juce::File& file, int channels, double seconds, double rate)
    {
        const int piece = (int) rate * 10;
        const auto signal = test::makeTestSignal (channels, piece, rate);
        file.deleteFile();
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        for (int written = 0; written < (int) (seconds * rate); written += piece)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, piece));
    }

    bool sameBytes (const juce::File& a, const juce::File& b)
    {
        juce::MemoryBlock first, second;
        return a.loadFileAsData (first) && b.loadFileAsData (second) && first.getSize() > 0 &&
               first == second;
    }
} // namespace

TEST (TarnwellMasterLongTrack, WritesTheBytesOfTheInMemoryPathWhateverTheSettings)
{
    struct Case
    {
        const char* what;
        int channels;
        double rate;
        juce::StringArray options;
        const char* extension;
        bool album;
    };
    const Case cases[] = {
        {"preset and defaults",
         2,
         44100.0,
         {"--preset", "Vintage 80s", "--set", "quality=0.1"},
         "wav",
         false},
        {"selection", 2, 44100.0, {"--selection", "0.25:0.6", "--set", "quality=0.1"}, "wav", false},
        {"target and report",
         2,
         44100.0,
         {"--target", "-12", "--report", "--json", "--set", "quality=0.1"},
         "wav",
         false},
        {"ceiling and target off",
         2,
         44100.0,
         {"--ceiling", "off", "--target", "off", "--set", "quality=0.1"},
         "wav",
         false},
        {"rate conversion",
         2,
         44100.0,
         {"--rate", "96000", "--report", "--set", "quality=0.1"},
         "wav",
         false},
        {"16-bit dither",
         2,
         48000.0,
         {"--bits", "16", "--dither", "on", "--set", "quality=0.1"},
         "wav",
         false},
        {"FLAC", 2, 44100.0, {"--format", "flac", "--bits", "24", "--set", "quality=0.1"}, "flac", false},
        {"mono", 1, 44100.0, {"--set", "compression=1", "--set", "quality=0.1"}, "wav", false},
        {"6 channels", 6, 48000.0, {"--set", "quality=0"}, "wav", false},
        {"album", 2, 44100.0, {"--album", "--target", "-14", "--set", "quality=0.1"}, "wav", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const MasterRun run;
        const auto input = run.file ("mix.wav");
        const auto second = run.file ("second.wav");
        // Long enough that each channel's buffers are file-backed (a MiB and
        // more: 5.95 s at 44.1 kHz), and no longer: the paths part at each
        // buffer, not at any length.
        writeMix (input, c.channels, (int) (c.rate * 6.5), c.rate);
        if (c.album)
            writeMix (second, c.channels, (int) (c.rate * 6.2), c.rate);

        std::map<juce::String, juce::File> written;
        for (const auto& budget : {everyTrackInMemory, everyTrackOnDisk})
        {
            auto arguments = c.options;
            arguments.add ("--verbose");
            const auto folder = run.file ("out-" + budget);
            folder.createDirectory();
            if (c.album)
                arguments.addArray (juce::StringArray{juce::String ("--output-dir"), folder.getFullPathName(),
                                                      input.getFullPathName(), second.getFullPathName()});
            else
                arguments.addArray (juce::StringArray{
                    input.getFullPathName(),
                    folder.getChildFile ("mix.master." + juce::String (c.extension)).getFullPathName()});
            const auto result = run.run (arguments, budget);
            ASSERT_EQ (result.exitStatus, 0) << result.err;
            // The small budget really took the long path, and the large one did not.
            EXPECT_EQ (result.err.contains ("Track buffers in temporary files in " +
                                            run.temporaryFolder().getFullPathName()),
                       budget == everyTrackOnDisk)
                << result.err;
            written[budget] = folder;
        }

        const auto files = written[everyTrackInMemory].findChildFiles (juce::File::findFiles, false);
        ASSERT_EQ (files.size(), c.album ? 2 : 1);
        for (const auto& file : files)
            EXPECT_TRUE (sameBytes (file, written[everyTrackOnDisk].getChildFile (file.getFileName())))
                << file.getFileName();
    }
}

namespace
{
    /** Whether the child has ended, leaving it to be waited for. */
    bool hasEnded (const Child& child)
    {
        siginfo_t info{};
        return waitid (P_PID, (id_t) child.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    }

    /** The child's peak resident memory in kB, watched from /proc until it ends.
        Not its rusage: a spawned child's maxrss starts from the test process's
        own peak, which the tests before have raised. */
    long watchPeakKilobytes (const Child& child)
    {
        const auto status = juce::File ("/proc/" + juce::String (child.pid) + "/status");
        long peak = 0;
        while (!hasEnded (child))
        {
            for (const auto& line : juce::StringArray::fromLines (status.loadFileAsString()))
                if (line.startsWith ("VmHWM:"))
                    peak = std::max (
                        peak, (long) line.fromFirstOccurrenceOf (":", false, false).getLargeIntValue());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return peak;
    }

    /** Waits until the child has written text to its standard error (it runs with
        --verbose) and is still running; false when it ended first. */
    bool waitUntilItSays (const Child& child, const juce::String& text)
    {
        for (;;)
        {
            if (child.err.loadFileAsString().contains (text))
                return !hasEnded (child);
            if (hasEnded (child))
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
} // namespace

TEST (TarnwellMasterLongTrack, LeavesNothingBehindHoweverTheRunEnds)
{
    enum class Ending
    {
        success,
        unreadableInput,
        fullDisk,
        terminated,
        killed
    };
    const std::pair<Ending, const char*> endings[] = {{Ending::success, "success"},
                                                      {Ending::unreadableInput, "unreadable input"},
                                                      {Ending::fullDisk, "full disk"},
                                                      {Ending::terminated, "SIGTERM"},
                                                      {Ending::killed, "SIGKILL"}};

    for (const auto& [ending, what] : endings)
    {
        SCOPED_TRACE (what);
        const MasterRun run;
        const auto input = run.file ("mix.wav");
        const auto output = run.file ("mix.master.wav");
        if (ending == Ending::unreadableInput)
            input.replaceWithText ("RIFF, but no audio follows");
        else
            writeLongMix (input, 1, 240.0, 4000.0);
        const auto before = run.contents();
        juce::StringArray arguments{input.getFullPathName(), output.getFullPathName()};
        arguments.addArray ({"--verbose", "--set", "quality=1"});

        if (ending == Ending::terminated || ending == Ending::killed)
        {
            const auto child = run.start (arguments, everyTrackOnDisk);
            // Mid-run: the chain works in the track's files.
            ASSERT_TRUE (waitUntilItSays (child, "Normalising"));
            kill (child.pid, ending == Ending::killed ? SIGKILL : SIGTERM);
            EXPECT_EQ (MasterRun::wait (child).exitStatus,
                       128 + (ending == Ending::killed ? SIGKILL : SIGTERM));
        }
        else if (ending == Ending::fullDisk)
        {
            // Smaller than the source's buffer: the disk fills as the track loads.
            const test::FileSizeLimit limit (2 << 20);
            const auto result = run.run (arguments, everyTrackOnDisk);
            EXPECT_NE (result.exitStatus, 0);
            EXPECT_TRUE (result.err.contains ("cannot make a temporary file in " +
                                              run.temporaryFolder().getFullPathName()))
                << result.err;
        }
        else
        {
            const auto result = run.run (arguments, everyTrackOnDisk);
            EXPECT_EQ (result.exitStatus == 0, ending == Ending::success) << result.err;
        }

        auto expected = before;
        if (ending == Ending::success)
            expected.add ("work/" + output.getFileName());
        expected.sort (false);
        EXPECT_EQ (run.contents().joinIntoString (" "), expected.joinIntoString (" "));
    }
}

// The master's own temporary file, beside OUTPUT while it is written, goes
// with a run ended by SIGTERM or SIGINT, as the long path's files do.
TEST (TarnwellMasterLongTrack, ARunEndedWhileItWritesLeavesNoTemporaryMaster)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE (signal);
        const MasterRun run;
        const auto input = run.file ("mix.wav");
        const auto output = run.file ("mix.master.wav");
        writeLongMix (input, 1, 40.0, 4000.0);
        const auto before = run.contents();
        // Its name is OUTPUT's, hidden, with a random part.
        const auto noTemporaryMaster = [&]
        {
            return output.getParentDirectory()
                .findChildFiles (juce::File::findFiles, false, ".mix.master_temp*")
                .isEmpty();
        };

        // On a loaded machine the write may end before the signal lands: then
        // the run is made again, up to three times.
        bool interrupted = false;
        for (int attempt = 0; attempt < 3 && !interrupted; ++attempt)
        {
            output.deleteFile();
            const auto child = run.start ({input.getFullPathName(), output.getFullPathName(), "--verbose",
                                           "--rate", "96000", "--ceiling", "off", "--bits", "32"},
                                          everyTrackInMemory);
            ASSERT_TRUE (waitUntilItSays (child, "Pass: Writing"));
            while (noTemporaryMaster() && !hasEnded (child))
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            kill (child.pid, signal);
            const auto ended = MasterRun::wait (child);
            interrupted = ended.exitStatus == 128 + signal && !output.exists();
        }
        ASSERT_TRUE (interrupted) << "no run was ended while it wrote";
        EXPECT_EQ (run.contents().joinIntoString (" "), before.joinIntoString (" "));
    }
}

TEST (TarnwellMasterLongTrack, RefusesBeforeAnyWorkWithoutTheDiskSpace)
{
    const MasterRun run;
    const auto input = run.file ("mix.wav");
    const auto output = run.file ("mix.master.wav");
    writeMix (input, 2, 44100 * 4, 44100.0);

    // No free space at all is none, not an unknown amount.
    for (const auto* free : {"1", "0"})
    {
        SCOPED_TRACE (free);
        const auto result = run.run ({input.getFullPathName(), output.getFullPathName(), "--verbose"},
                                     everyTrackOnDisk, {"TARNWELL_FREE_SPACE_MB=" + juce::String (free)});
        EXPECT_EQ (result.exitStatus, 1);
        EXPECT_TRUE (
            result.err.contains ("this track is too long to master in memory, and its temporary files need"))
            << result.err;
        EXPECT_TRUE (result.err.contains (run.temporaryFolder().getFullPathName() + " has " +
                                          juce::String (free) + " MiB free"))
            << result.err;
        EXPECT_FALSE (result.err.contains ("Normalising")) << result.err;
        EXPECT_FALSE (output.exists());
    }

    // TMPDIR naming OUTPUT's folder, however written, is one place, named once.
    const auto outputFolder = output.getParentDirectory().getFullPathName();
    for (const auto& tmpdir : {outputFolder, outputFolder + "/", outputFolder + "/."})
    {
        SCOPED_TRACE (tmpdir);
        const auto same = run.run ({input.getFullPathName(), output.getFullPathName()}, everyTrackOnDisk,
                                   {"TARNWELL_FREE_SPACE_MB=1", "TMPDIR=" + tmpdir});
        EXPECT_EQ (same.exitStatus, 1);
        const auto named = same.err.fromFirstOccurrenceOf ("of disk: ", false, false);
        EXPECT_EQ (named, juce::File (tmpdir).getFullPathName() +
                              " has 1 MiB free (TMPDIR chooses another folder)\n")
            << same.err;
    }

    // With the space, the same run masters the track.
    const auto enough = run.run ({input.getFullPathName(), output.getFullPathName()}, everyTrackOnDisk,
                                 {"TARNWELL_FREE_SPACE_MB=100"});
    EXPECT_EQ (enough.exitStatus, 0) << enough.err;
    EXPECT_TRUE (output.existsAsFile());
}

TEST (TarnwellMasterLongTrack, TheDiskItAsksForHoldsAtLeastTheSourceAndTheMasterInFloats)
{
    // Long enough that the bytes of the buffers, not the fixed margin, set the need.
    const MasterRun run;
    const auto input = run.file ("mix.wav");
    const auto output = run.file ("mix.master.wav");
    const double seconds = 150.0;
    const double rate = 48000.0;
    writeLongMix (input, 2, seconds, rate);

    // Its buffers hold at least the source and the master, two channels of 32-bit
    // floats each; a disk with just that much free is too small.
    const auto frames = (juce::int64) (seconds * rate);
    const juce::int64 atLeast = 2 * frames * 2 * (juce::int64) sizeof (float);
    const auto freeMiB = juce::String (atLeast >> 20);
    const auto result = run.run ({input.getFullPathName(), output.getFullPathName()}, everyTrackOnDisk,
                                 {"TARNWELL_FREE_SPACE_MB=" + freeMiB});
    EXPECT_EQ (result.exitStatus, 1) << result.err;
    ASSERT_TRUE (result.err.contains ("temporary files need ")) << result.err;
    const auto need = result.err.fromFirstOccurrenceOf ("temporary files need ", false, false);
    EXPECT_GE (need.getLargeIntValue() << 20, atLeast) << result.err;
    EXPECT_TRUE (
        result.err.contains (run.temporaryFolder().getFullPathName() + " has " + freeMiB + " MiB free"))
        << result.err;
    EXPECT_FALSE (output.exists());
}

TEST (TarnwellMasterLongTrack, KeepsItsFilesOnDiskWhenTmpdirIsKeptInMemory)
{
    const juce::File shared ("/dev/shm");
    if (!TrackMemory::keepsFilesInMemory (shared) || !TrackMemory::canHoldFiles (shared))
        GTEST_SKIP() << "no tmpfs at /dev/shm that takes temporary files";

    const MasterRun run;
    const auto input = run.file ("mix.wav");
    const auto output = run.file ("mix.master.wav");
    writeMix (input, 2, 44100 * 4, 44100.0);

    if (TrackMemory::keepsFilesInMemory (output.getParentDirectory()))
        GTEST_SKIP() << "the test's own folders are kept in memory";

    const auto withTmpdir = [&] (const juce::File& folder)
    {
        return run.run ({input.getFullPathName(), output.getFullPathName(), "--verbose"}, everyTrackOnDisk,
                        {"TMPDIR=" + folder.getFullPathName()});
    };
    const auto onDisk = withTmpdir (shared);
    EXPECT_EQ (onDisk.exitStatus, 0) << onDisk.err;
    EXPECT_TRUE (onDisk.err.contains ("Track buffers in temporary files in " +
                                      output.getParentDirectory().getFullPathName()))
        << onDisk.err;

    // A TMPDIR on disk is still the first choice.
    const auto inTemporary = withTmpdir (run.temporaryFolder());
    EXPECT_EQ (inTemporary.exitStatus, 0) << inTemporary.err;
    EXPECT_TRUE (inTemporary.err.contains ("Track buffers in temporary files in " +
                                           run.temporaryFolder().getFullPathName()))
        << inTemporary.err;
}

#if !defined(TARNWELL_SANITIZED_BUILD)
TEST (TarnwellMasterLongTrack, PeakMemoryDoesNotGrowWithTheLength)
{
    // Mono at a low rate and QUALITY 0: the buffers are still tens of megabytes
    // each, far above what stays resident. With the output stage on, its
    // limiter sweeps curves of the track's length many times (its check's
    // rounds, and for each gain the loudness target tries), each of which must
    // hand its pages back as it goes.
    struct Case
    {
        const char* what;
        juce::StringArray settings;
    };
    const Case cases[] = {
        {"ceiling and target off", {"--set", "quality=0", "--ceiling", "off", "--target", "off"}},
        {"default ceiling, streaming target", {"--set", "quality=0", "--target", "streaming"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::map<int, std::unique_ptr<MasterRun>> runs;
        for (const int minutes : {10, 40})
        {
            runs[minutes] = std::make_unique<MasterRun>();
            writeLongMix (runs[minutes]->file ("mix.wav"), 1, minutes * 60.0, 4000.0);
        }

        // The 40-minute track's buffers alone would be 6 x 38 MB in memory.
        std::map<int, long> peakKilobytes;
        const auto ratio = [&peakKilobytes]
        { return (double) peakKilobytes[40] / (double) peakKilobytes[10]; };
        const auto withinBounds = [&]
        {
            return ratio() > 1.0 / 1.1 && ratio() < 1.1 && peakKilobytes[40] < (1 << 20) &&
                   peakKilobytes[40] < 6 * 38 * 1024;
        };

        // The smaller of two runs for each length: a busy computer can delay the
        // releaser for a moment in any run, and the figure wanted is what the
        // track needs. The second runs only when the first are out of bounds.
        for (int attempt = 0; attempt < 2 && (attempt == 0 || !withinBounds()); ++attempt)
            for (auto& [minutes, run] : runs)
            {
                auto arguments = c.settings;
                arguments.addArray (juce::StringArray{run->file ("mix.wav").getFullPathName(),
                                                      run->file ("mix.master.wav").getFullPathName()});
                const auto child = run->start (arguments, everyTrackOnDisk);
                const long peak = watchPeakKilobytes (child);
                const auto result = MasterRun::wait (child);
                ASSERT_EQ (result.exitStatus, 0) << result.err;
                peakKilobytes[minutes] = attempt == 0 ? peak : std::min (peakKilobytes[minutes], peak);
            }

        const auto peaks =
            std::to_string (peakKilobytes[10]) + " kB and " + std::to_string (peakKilobytes[40]) + " kB";
        EXPECT_GT (ratio(), 1.0 / 1.1) << peaks;
        EXPECT_LT (ratio(), 1.1) << peaks;
        EXPECT_LT (peakKilobytes[40], 1 << 20);
        EXPECT_LT (peakKilobytes[40], 6 * 38 * 1024) << "the buffers were resident";
        const juce::String row (&c - cases);
        RecordProperty (("peakKilobytes10_" + row).toStdString(), (int) peakKilobytes[10]);
        RecordProperty (("peakKilobytes40_" + row).toStdString(), (int) peakKilobytes[40]);
    }
}
#endif

} // namespace tarnwell

// tarnwell-master at the edges: sources and masters beyond what the files can
// hold, refused before any work (the sources are sparse files: a WAV header
// over a hole of the length it claims, which takes no disk), and the passes of
// a job named with --verbose.
#include "passes/TrackLength.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace tarnwell
{
namespace
{
    struct Run
    {
        int exitStatus = -1;
        juce::String output;
    };

    /** Runs the program with HOME in folder's "home", so that no preset of the machine's user counts. */
    Run runMaster (const juce::File& folder, const juce::StringArray& arguments)
    {
        const auto home = folder.getChildFile ("home");
        home.createDirectory();
        juce::StringArray command{"env", "HOME=" + home.getFullPathName(), TARNWELL_MASTER_PATH};
        command.addArray (arguments);
        juce::ChildProcess child;
        if (!child.start (command))
            return {};
        Run run;
        run.output = child.readAllProcessOutput();
        // The status is only there once the program has ended, not when its output has.
        if (child.waitForProcessToFinish (60'000))
            run.exitStatus = (int) child.getExitCode();
        return run;
    }

    /** Counts the times a file is opened while it lives. */
    class OpenCount final
    {
    public:
        explicit OpenCount (const juce::File& file)
            : events (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
        {
            // Closes too: two events in a row that are the same count as one.
            inotify_add_watch (events, file.getFullPathName().toRawUTF8(), IN_OPEN | IN_CLOSE);
        }

        ~OpenCount() { close (events); }

        OpenCount (const OpenCount&) = delete;
        OpenCount& operator= (const OpenCount&) = delete;

        /** The opens since the last call. */
        int opens()
        {
            alignas (inotify_event) char buffer[4096];
            int count = 0;
            for (ssize_t got; (got = read (events, buffer, sizeof (buffer))) > 0;)
                for (ssize_t at = 0; at < got;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                    count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                    at += (ssize_t) sizeof (inotify_event) + event->len;
                }
            return count;
        }

    private:
        const int events;
    };

    constexpr juce::int64 longestSource = TrackLength::maxFrames;

    struct EdgeCase
    {
        const char* what;
        juce::int64 frames;
        const char* outputName;
        std::vector<const char*> options;
        const char* message;
    };
} // namespace

class TarnwellMasterEdges : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P (TarnwellMasterEdges, RefusedBeforeAnyWorkWithTheReason)
{
    const auto& c = GetParam();
    test::TemporaryFolder folder;
    const auto input = test::sparseWav (folder.file ("long.wav"), c.frames, 44100);
    const auto output = folder.file (c.outputName);

    juce::StringArray arguments{input.getFullPathName(), output.getFullPathName(), "--quiet"};
    for (const auto* option : c.options)
        arguments.add (option);
    const auto run = runMaster (folder.get(), arguments);

    EXPECT_EQ (run.exitStatus, 1) << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2); // and home
}

// The longest source is read (and only its AIFF master refused); one frame
// more is refused as too long, and so is a source just under 2^31 frames. An
// AIFF master that fits at the source's rate passes 4 GB after conversion to
// a higher one; a master of any format that would pass the longest track is
// refused rather than written short.
INSTANTIATE_TEST_SUITE_P (
    Sources, TarnwellMasterEdges,
    ::testing::Values (
        EdgeCase{"one frame too long",
                 longestSource + 1,
                 "out.wav",
                 {},
                 "is too long: 2146435072 frames (13.5 hours at 44100 Hz); the longest source Tarnwell reads "
                 "is 2146435071 frames"},
        EdgeCase{"just under 2^31 frames",
                 2'147'483'000,
                 "out.wav",
                 {},
                 "is too long: 2147483000 frames (13.5 hours at 44100 Hz)"},
        EdgeCase{"WAV past the longest master after conversion",
                 1'000'000'000,
                 "out.wav",
                 {"--rate", "96000"},
                 "This master would be 2176870748 frames long (6.3 hours at 96000 Hz); the longest master "
                 "Tarnwell writes is 2146435071 frames"},
        EdgeCase{"longest source, AIFF",
                 longestSource,
                 "out.aiff",
                 {},
                 "An AIFF file cannot hold more than 4 GB of audio, and this master would take 6.44 GB"},
        EdgeCase{"AIFF past 4 GB after conversion",
                 1'000'000'000,
                 "out.aif",
                 {"--bits", "16", "--rate", "96000"},
                 "An AIFF file cannot hold more than 4 GB of audio, and this master would take 4.35 GB"}));

// A WAV whose header promises 30 s and that holds 0.35 s (8-bit mono: a byte
// per frame, the header's 44 included) is mastered from what it holds, and
// the run says so on standard error and in its report.
TEST (TarnwellMasterShortFile, IsMasteredWithAWarningNamingBothLengths)
{
    test::TemporaryFolder folder;
    const auto input = test::sparseWav (folder.file ("cut.wav"), 30 * 44100, 44100);
    ASSERT_EQ (truncate (input.getFullPathName().toRawUTF8(), 44 + 15435), 0);
    const auto output = folder.file ("out.wav");

    const auto run = runMaster (
        folder.get(), {input.getFullPathName(), output.getFullPathName(), "--quiet", "--report", "--json"});
    const juce::String warning =
        "INPUT \"" + input.getFullPathName() +
        "\" is shorter than its header says: the header gives 1323000 frames (30.00 s), "
        "the file holds 15479 frames (0.35 s)";
    EXPECT_EQ (run.exitStatus, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("tarnwell-master: warning: " + warning)) << run.output;
    const auto json = juce::JSON::parse (run.output.fromFirstOccurrenceOf ("{", true, false));
    ASSERT_TRUE (json["warnings"].isArray()) << run.output;
    EXPECT_TRUE (json["warnings"][0].toString().startsWith (warning)) << run.output;
    EXPECT_TRUE (output.existsAsFile());
}

// JUCE's readers walk a file's chunks as they open it, which for a file of
// millions of tiny chunks takes seconds each time: before the load, the input
// is opened to see that it can be read and by one reader, whose figures every
// check before the work takes.
TEST (TarnwellMasterOpens, TheInputIsOpenedByOneReaderBeforeTheLoad)
{
    test::TemporaryFolder folder;
    const auto input = folder.file ("mix.wav");
    test::writeAudioFile (input, test::makeTestSignal (2, 4410, 44100.0), 44100.0);
    OpenCount count (input);

    const auto run =
        runMaster (folder.get(), {input.getFullPathName(), folder.file ("out.wav").getFullPathName(),
                                  "--quiet", "--rate", "48000"});
    EXPECT_EQ (run.exitStatus, 0) << run.output;
    EXPECT_EQ (count.opens(), 3) << "to see that it can be read, the one reader before the load, the load";
}

TEST (TarnwellMasterPasses, VerboseNamesEachPassOnceAsItStartsAndQuietDoesNot)
{
    test::TemporaryFolder folder;
    const auto input = folder.file ("mix.wav");
    test::writeAudioFile (input, test::makeTestSignal (2, 22050, 44100.0), 44100.0);

    const auto passesOf = [] (const juce::String& output)
    {
        juce::StringArray passes;
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("Pass: "))
                passes.add (line.fromFirstOccurrenceOf ("Pass: ", false, false));
        return passes;
    };

    struct PassCase
    {
        juce::StringArray options;
        juce::StringArray first;
        juce::StringArray last;
    };

    // The run's own passes around the processing job's.
    const juce::StringArray chainEnd{"Finalising channel 1", "Output stage", "Writing a.wav"};
    const juce::StringArray reportEnd{"Finalising channel 1", "Output stage", "Writing a.wav",
                                      "Reading back"};
    for (const auto& c : {PassCase{{}, {"Loading", "Starting processing"}, chainEnd},
                          PassCase{{"--report"}, {"Loading", "Starting processing"}, reportEnd},
                          PassCase{{"--assist", "--target", "streaming"},
                                   {"Loading", "Assisting", "Starting processing"},
                                   chainEnd}})
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        juce::StringArray arguments{input.getFullPathName(), folder.file ("a.wav").getFullPathName(),
                                    "--verbose"};
        arguments.addArray (c.options);
        const auto verbose = runMaster (folder.get(), arguments);
        ASSERT_EQ (verbose.exitStatus, 0) << verbose.output;
        const auto passes = passesOf (verbose.output);
        ASSERT_GT (passes.size(), c.first.size() + c.last.size()) << verbose.output;
        const auto named = [&passes] (int start, int count)
        { return juce::StringArray (passes.begin() + start, count).joinIntoString (", "); };
        EXPECT_EQ (named (0, c.first.size()), c.first.joinIntoString (", "));
        EXPECT_EQ (named (passes.size() - c.last.size(), c.last.size()), c.last.joinIntoString (", "));
        for (const auto* pass : {"Analysing channel 0", "Analysing channel 1", "Mutliband process channel 1"})
            EXPECT_TRUE (passes.contains (pass)) << pass << "\n" << passes.joinIntoString ("\n");
        for (int i = 1; i < passes.size(); ++i)
            EXPECT_NE (passes[i], passes[i - 1]) << "named twice in a row";
    }

    const auto quiet =
        runMaster (folder.get(), {input.getFullPathName(), folder.file ("b.wav").getFullPathName()});
    ASSERT_EQ (quiet.exitStatus, 0) << quiet.output;
    EXPECT_TRUE (passesOf (quiet.output).isEmpty()) << quiet.output;
}

} // namespace tarnwell

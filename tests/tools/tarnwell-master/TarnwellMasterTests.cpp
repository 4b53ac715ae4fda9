// End-to-end runs of the built tarnwell-master program: its files, its messages
// and exit statuses, and its agreement with an in-process processing job.

#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "outputstage/OutputStage.h"
#include "presets/PresetLibrary.h"
#include "support/CommandLineTools.h"
#include "support/DiagnosticCapture.h"
#include "support/DspTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/OutputTestSupport.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, which environmentWithHome copies so the child gets this test's
// variables.
extern char** environ;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports ThreadSanitizer through __has_feature, while GCC defines __SANITIZE_THREAD__;
// sanitizerThreads checks both.
#define TARNWELL_THREAD_SANITIZER 1
#endif
#endif

namespace tarnwell
{
namespace
{
    // Decides where runMaster sends the child's standard error. A file is read back after exit; a
    // pseudo-terminal makes the program behave as it does for a person at a terminal, where it
    // draws its bar.
    enum class StandardError
    {
        file,
        terminal
    };

    // exitStatus stays -1 when the program could not be started at all.
    struct RunResult
    {
        int exitStatus = -1;
        juce::String out;
        juce::String err;
    };

    /** The test's own environment with HOME replaced, so that the program's
        presets live in a temporary folder. */
    std::vector<std::string> environmentWithHome (const juce::File& home)
    {
        // Every HOME entry is dropped before one is appended, so the child sees exactly one HOME,
        // the test's.
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!juce::String (*entry).startsWith ("HOME="))
                variables.emplace_back (*entry);
        variables.push_back ("HOME=" + home.getFullPathName().toStdString());
        return variables;
    }

    // The loop stops when read returns 0 or -1. On Linux, a pseudo-terminal's controller gives an
    // error once every terminal side is closed, and that is what ends readUntilClosed.
    juce::String readAll (int fd)
    {
        juce::MemoryOutputStream text;
        char block[4096];
        for (ssize_t n; (n = read (fd, block, sizeof (block))) > 0;)
            text.write (block, (size_t) n);
        return text.toString();
    }

    /** A terminal for the program's standard error, as a person running it has. */
    class PseudoTerminal final
    {
    public:
        // Both ends are marked close-on-exec so the child inherits neither. Its standard error is
        // a dup2 copy, which does not carry the flag, so once the child exits no terminal side
        // stays open in it.
        PseudoTerminal()
        {
            openpty (&controller, &terminal, nullptr, nullptr, nullptr);
            fcntl (controller, F_SETFD, FD_CLOEXEC);
            fcntl (terminal, F_SETFD, FD_CLOEXEC);
        }

        // closeTerminalSide can be called twice, so the destructor is safe after readUntilClosed
        // has already run.
        ~PseudoTerminal()
        {
            closeTerminalSide();
            close (controller);
        }

        int terminalSide() const { return terminal; }

        /** Everything the program wrote, once it has closed its side. */
        juce::String readUntilClosed()
        {
            // The test's own copy of the terminal side must be closed first; otherwise the
            // controller never sees the side closed and readAll blocks after the child exits.
            closeTerminalSide();
            return readAll (controller);
        }

    private:
        void closeTerminalSide()
        {
            if (terminal >= 0)
                close (terminal);
            // Setting the descriptor to -1 keeps a later call from closing a number the process
            // may have reused.
            terminal = -1;
        }

        int controller = -1;
        int terminal = -1;
    };

    /** Runs the program with arguments, HOME set to home, no standard input, and
        standard output and error captured apart. A crash gives 128 + the signal. */
    RunResult runMaster (const juce::StringArray& arguments, const juce::File& home,
                         StandardError errorGoesTo = StandardError::file)
    {
        // The capture folder is removed on return, so both captures are read into the result
        // before that.
        const test::TemporaryFolder captures;
        const auto outPath = captures.file ("stdout").getFullPathName().toStdString();
        const auto errPath = captures.file ("stderr").getFullPathName().toStdString();

        // argv[0] is the program's path, as a shell would give it.
        std::vector<std::string> argumentTexts{TARNWELL_MASTER_PATH};
        for (const auto& argument : arguments)
            argumentTexts.push_back (argument.toStdString());
        auto environment = environmentWithHome (home);

        // The pseudo-terminal is made for every run but used only when standard error goes to the
        // terminal.
        PseudoTerminal pseudoTerminal;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Standard input is /dev/null, so the program never waits on the test's input.
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outPath.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errorGoesTo == StandardError::terminal)
            posix_spawn_file_actions_adddup2 (&actions, pseudoTerminal.terminalSide(), STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errPath.c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);

        RunResult result;
        pid_t child = 0;
        // argv and envp point into argumentTexts and environment, which must stay alive through
        // posix_spawn.
        const auto argv = test::pointersTo (argumentTexts);
        const auto envp = test::pointersTo (environment);
        const bool started =
            posix_spawn (&child, TARNWELL_MASTER_PATH, &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
        // A failed spawn returns the result with exitStatus -1 and no output.
        if (!started)
            return result;

        // The terminal is drained before waiting. A writer blocks once the pseudo-terminal's
        // buffer is full, so waiting first could hang both processes.
        if (errorGoesTo == StandardError::terminal)
            result.err = pseudoTerminal.readUntilClosed();

        int status = 0;
        waitpid (child, &status, 0);
        // A signal death is reported as a shell does, for example SIGSEGV (11) as 139.
        result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.out = captures.file ("stdout").loadFileAsString();
        if (errorGoesTo == StandardError::file)
            result.err = captures.file ("stderr").loadFileAsString();
        return result;
    }

    // The format comes from the flag, not the file's name, so outputs named with any extension can
    // be read. A reader that opened takes the stream over, so stream gives up its pointer only on
    // success.
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, bool aiff = false)
    {
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return {};
        std::unique_ptr<juce::AudioFormat> format;
        if (aiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), true));
        if (reader != nullptr)
            stream.release();
        return reader;
    }

    // Reads the whole file as WAV into memory. An unreadable file gives an empty buffer, which
    // then fails the callers' channel or length checks.
    juce::AudioBuffer<float> readWhole (const juce::File& file)
    {
        const auto reader = openReader (file);
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** A 997 Hz sine of amplitude 0.1 (-20 dBFS) in every channel: the calibration
        signal of ITU-R BS.1770, which measures -20.0 LUFS in two channels. */
    juce::AudioBuffer<float> calibrationSine (int channels, int samples, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int i = 0; i < samples; ++i)
        {
            // The phase depends only on the sample index, so every channel carries the same
            // sample.
            const auto value =
                (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / sampleRate));
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, value);
        }
        return buffer;
    }

    // Lists folders as well as files, without descending into them. sort(false) is case-sensitive,
    // so names come in a fixed order, such as "high.data" before "high.wav".
    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    juce::StringArray linesOf (const juce::String& text)
    {
        // trimEnd drops the final newline, so "a\n" gives {"a"} rather than a trailing empty line.
        return juce::StringArray::fromLines (text.trimEnd());
    }

    /** The mastering parameters are global: a test that sets them gives them back. */
    class SavedMasteringParameters final
    {
    public:
        // saved is read when the object is made, so the destructor puts back whatever was stored
        // before the test changed it.
        ~SavedMasteringParameters() { storeMasteringParameters (saved); }

    private:
        ParameterValues saved = readMasteringParameters();
    };

    using test::FileSizeLimit;
} // namespace

// Each test gets a fresh HOME, holding the program's presets, and a fresh work folder for sources
// and outputs. Both are temporary.
class TarnwellMaster : public ::testing::Test
{
protected:
    test::TemporaryFolder home;
    test::TemporaryFolder work;

    juce::File source (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate,
                       int bits = 24)
    {
        const auto file = work.file (name);
        test::writeAudioFile (file, audio, sampleRate, bits);
        return file;
    }

    RunResult run (const juce::StringArray& arguments, StandardError errorGoesTo = StandardError::file)
    {
        return runMaster (arguments, home.get(), errorGoesTo);
    }

    // The program's presets file, under the fresh HOME's .config.
    juce::File presetsFile() const { return home.get().getChildFile (".config/Orlent/Tarnwell/presets.xml"); }

    /** Adds a user preset to the presets file in the program's HOME, as the application would. */
    void addUserPreset (const juce::String& name, const ParameterValues& values)
    {
        const test::DiagnosticCapture quiet;
        PresetLibrary library;
        // The library is loaded first so that the new preset joins the presets already in the
        // file, not replaces them.
        library.load (home.get().getChildFile (".config"));
        auto preset = std::make_unique<Preset>();
        preset->name = name;
        preset->version = Preset::buildVersion;
        preset->values = values;
        library.add (std::move (preset));
        library.save();
    }

    /** The processed buffer of a job run here, on the same file with the same settings. */
    static juce::AudioBuffer<float> processInProcess (const juce::File& file,
                                                      const ParameterValues& parameters,
                                                      std::optional<std::pair<double, double>> selection)
    {
        const test::DiagnosticCapture quiet;
        const SavedMasteringParameters restore;
        Processor processor;
        processor.loadFile (file);
        storeMasteringParameters (parameters);
        processor.selectionOnly.store (selection.has_value());
        if (selection.has_value())
        {
            processor.selectionStart.store (selection->first);
            processor.selectionEnd.store (selection->second);
        }
        processor.process();
        return *processor.getProcessedBuffer();
    }
};

// Each case checks the output's format from its name or from --format, the default 24 bits or the
// bits given, and that the length, rate and channels match the source.
TEST_F (TarnwellMaster, MasteredFileHasTheSourcesLengthRateAndChannels)
{
    struct Case
    {
        int channels;
        double sampleRate;
        int samples;
        const char* sourceName;
        const char* outputName;
        juce::StringArray options;
        bool aiff;
        int bits;
        bool floatingPoint;
    };

    // "high.data" has no telling extension, so --format wav decides, and 32 bits is written as
    // float. "low.master.aiff" becomes AIFF from its name.
    const Case cases[] = {
        {2, 44100.0, 9001, "stereo.wav", "stereo.master.wav", {}, false, 24, false},
        {1, 48000.0, 7000, "mono.aif", "mono.master.aif", {"--bits", "16"}, true, 16, false},
        {2, 22050.0, 5000, "low.wav", "low.master.aiff", {"--preset", "EDM"}, true, 24, false},
        {1, 96000.0, 12000, "high.wav", "high.data", {"--format", "wav", "--bits", "32"}, false, 32, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outputName);
        const auto input =
            source (c.sourceName, test::makeTestSignal (c.channels, c.samples, c.sampleRate), c.sampleRate);
        const auto output = work.file (c.outputName);

        auto arguments = juce::StringArray{input.getFullPathName(), output.getFullPathName()};
        arguments.addArray (c.options);
        const auto result = run (arguments);

        // A successful run with standard error going to a file prints nothing on either stream.
        EXPECT_EQ (result.exitStatus, 0) << result.err;
        EXPECT_EQ (result.out, "");
        EXPECT_EQ (result.err, "");

        // The aiff flag must match the output's real format, since openReader does not look at the
        // name.
        const auto reader = openReader (output, c.aiff);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.samples);
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.floatingPoint);
    }

    // Only sources and results: no temporary file is left behind.
    EXPECT_EQ (filesIn (work.get()),
               juce::StringArray ({"high.data", "high.wav", "low.master.aiff", "low.wav", "mono.aif",
                                   "mono.master.aif", "stereo.master.wav", "stereo.wav"}));

    // The presets file is created on first use, as the application creates it.
    EXPECT_EQ (presetsFile().loadFileAsString(), juce::String (PresetLibrary::factoryPresetsXml));
}

// The MP3 is encoded from the WAV with lame. Its master must have the WAV's exact sample count and
// line up with the WAV's master at zero lag.
TEST_F (TarnwellMaster, Mp3OfAWavMastersToTheWavsLengthInTimeWithIt)
{
    const int samples = 44100;
    const auto wav = source ("mix.wav", test::makeTestSignal (2, samples, 44100.0, 0.7f), 44100.0, 16);
    const auto mp3 = work.file ("mix.mp3");
    ASSERT_TRUE (
        test::runTool ({"lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName()})
            .has_value());

    // Index 0 holds the WAV's master, index 1 the MP3's.
    juce::AudioBuffer<float> masters[2];
    for (const auto& [input, index] : {std::pair{wav, 0}, std::pair{mp3, 1}})
    {
        SCOPED_TRACE (input.getFileName());
        const auto output =
            work.file (input.getFileNameWithoutExtension() + "-" + juce::String (index) + ".wav");
        const auto result = run ({input.getFullPathName(), output.getFullPathName(), "--bits", "32"});
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        masters[index] = readWhole (output);
        ASSERT_EQ (masters[index].getNumChannels(), 2);
    }

    // The MP3's master, not only the WAV's, must come back to the source's 44100 samples.
    ASSERT_EQ (masters[1].getNumSamples(), samples) << "the WAV's exact length";
    ASSERT_EQ (masters[0].getNumSamples(), samples);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (test::peakCorrelationLag (masters[0].getReadPointer (ch), masters[1].getReadPointer (ch),
                                             samples, 2400),
                   0)
            << "channel " << ch << " in time with the WAV's master";
}

TEST_F (TarnwellMaster, FloatOutputEqualsAnInProcessJobWithTheSameSettings)
{
    // Two of these values lie outside 0 to 1 (1.5 and -0.5) so that the clamping can be seen.
    ParameterValues userValues{0.2f, 1.5f, 0.3f, 0.6f, 0.4f, -0.5f, 0.5f, 1.5f, 0.6f, 0.7f};
    addUserPreset ("My master", userValues);

    // Mirrors the knobs' range: each value is limited to 0 to 1.
    auto clamped = [] (ParameterValues values)
    {
        for (auto& v : values)
            v = juce::jlimit (0.0f, 1.0f, v);
        return values;
    };
    // The first preset's values, which a run with no --preset uses.
    const ParameterValues quickWin{0.5f, 0.73f, 0.4f, 0.5f, 0.67f, 0.5f, 0.3f, 0.8f, 0.85f, 0.5f};
    auto vintage80sAdjusted = ParameterValues{0.3f, 0.5f, 0.3f, 0.6f, 0.45f, 0.35f, 0.5f, 0.8f, 0.5f, 0.5f};
    // --set quality=0.1 and --set=loudness=1 override these two knobs of the preset.
    vintage80sAdjusted[ParameterIndex::quality] = 0.1f;
    vintage80sAdjusted[ParameterIndex::loudness] = 1.0f;

    struct Case
    {
        const char* what;
        juce::StringArray options;
        ParameterValues expectedParameters;
        std::optional<std::pair<double, double>> selection;
        const char* qualityLine;
    };

    // qualityLine is the line the job prints under --verbose. The user preset's quality of 1.5 is
    // clamped, so its line reads 1.
    const Case cases[] = {
        {"first preset by default", {}, quickWin, std::nullopt, "Quality Knob Pos : 0.8"},
        {"preset, settings and selection",
         {"--preset", "Vintage 80s", "--set", "quality=0.1", "--set=loudness=1", "--selection", "0.25:0.5"},
         vintage80sAdjusted,
         std::make_pair (0.25, 0.5),
         "Quality Knob Pos : 0.1"},
        {"user preset, clamped like the knobs",
         {"--preset=My master"},
         clamped (userValues),
         std::nullopt,
         "Quality Knob Pos : 1"},
    };

    const auto input = source ("mix.wav", test::makeTestSignal (2, 8000, 44100.0), 44100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case writes the same output file, overwriting the last.
        const auto output = work.file ("float.wav");
        // Without the ceiling the output stage leaves the processed samples as they are.
        auto arguments = juce::StringArray{input.getFullPathName(),
                                           output.getFullPathName(),
                                           "--bits",
                                           "32",
                                           "--ceiling",
                                           "off",
                                           "--verbose"};
        arguments.addArray (c.options);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitStatus, 0) << result.err;

        // The job itself names the quality it was given: the settings reached it.
        EXPECT_TRUE (linesOf (result.err).contains (c.qualityLine)) << result.err;
        EXPECT_EQ (result.out, "");

        const auto written = readWhole (output);
        // The written file must equal the in-process job sample for sample. ASSERT stops at the
        // first difference so that one fault gives one message.
        const auto expected = processInProcess (input, c.expectedParameters, c.selection);
        ASSERT_EQ (written.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (written.getNumSamples(), expected.getNumSamples());
        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (written.getSample (ch, i), expected.getSample (ch, i))
                    << "channel " << ch << " sample " << i;
    }
}

// With 8000 samples and a selection of 0.25:0.5, samples 2000 to 3999 are processed, and every
// sample outside them must be exactly 0. The inside is not checked.
TEST_F (TarnwellMaster, SelectionLeavesTheRestOfTheFileSilent)
{
    const int samples = 8000;
    const auto input = source ("loud.wav", test::makeTestSignal (2, samples, 44100.0, 0.9f), 44100.0);
    const auto output = work.file ("part.wav");

    const auto result =
        run ({input.getFullPathName(), output.getFullPathName(), "--selection", "0.25:0.5", "--bits", "32"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto written = readWhole (output);
    ASSERT_EQ (written.getNumSamples(), samples);
    const int first = samples / 4;
    const int end = samples / 2;
    for (int ch = 0; ch < written.getNumChannels(); ++ch)
    {
        for (int i = 0; i < samples; ++i)
        {
            if (i < first || i >= end)
            {
                ASSERT_EQ (written.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
            }
        }
    }
}

TEST_F (TarnwellMaster, ErrorsGiveOneLineAStatusAndLeaveNoFile)
{
    const auto good = source ("good.wav", test::makeTestSignal (2, 44100, 44100.0), 44100.0);
    // A valid file of no frames, unlike empty.wav, which has no bytes at all; the two give
    // different messages.
    source ("silence.wav", juce::AudioBuffer<float> (2, 0), 44100.0);
    work.file ("empty.wav").create();
    work.file ("notes.txt").replaceWithText ("not audio");
    // Each of these files starts with its format's signature word but holds only text, so it gets
    // past a first look and fails to read.
    work.file ("noise.wav").replaceWithText ("RIFF? not really, just some text pretending to be a wave file");
    work.file ("noise.flac").replaceWithText ("fLaC? not really, just some text");
    work.file ("noise.ogg").replaceWithText ("OggS? not really, just some text");
    work.file ("song.m4a").replaceWithText ("ftypM4A? not really, just some text");
    work.file ("folder.wav").createDirectory();
    const auto previous = work.file ("previous.wav");
    const juce::String previousContent ("an earlier master");
    previous.replaceWithText (previousContent);

    const auto path = [this] (const char* name) { return work.file (name).getFullPathName(); };
    const auto goodPath = good.getFullPathName();
    const auto previousPath = previous.getFullPathName();

    // In the cases, status 1 is for files that cannot be read or written and 2 for usage errors.
    // fullDisk runs the program under a 64 KiB file-size limit, so writing the output fails.
    struct Case
    {
        juce::StringArray arguments;
        int exitStatus;
        juce::String message;
        bool fullDisk = false;
    };

    const Case cases[] = {
        {{path ("missing.wav"), previousPath}, 1, "INPUT \"" + path ("missing.wav") + "\" does not exist"},
        {{path ("nowhere/in.wav"), previousPath}, 1, "cannot be read: No such file or directory"},
        {{path ("folder.wav"), previousPath}, 1, "is a folder, not an audio file"},
        {{path ("empty.wav"), previousPath}, 1, "is empty"},
        {{path ("notes.txt"), previousPath},
         1,
         "is not a WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file (.wav, .aif, .aiff, .mp3, .flac, "
         ".ogg, .m4a, .mp4, .opus)"},
        {{path ("song.m4a"), previousPath},
         1,
         "is not a readable WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file"},
        {{path ("noise.wav"), previousPath},
         1,
         "is not a readable WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file"},
        {{path ("noise.flac"), previousPath},
         1,
         "is not a readable WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file"},
        {{path ("noise.ogg"), previousPath},
         1,
         "is not a readable WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file"},
        {{path ("silence.wav"), previousPath}, 1, "holds no audio"},
        {{goodPath, previousPath, "--loud"}, 2, "unknown option --loud"},
        {{goodPath, previousPath, "--preset", "Nonesuch"}, 2, "unknown preset \"Nonesuch\""},
        {{goodPath, previousPath, "--preset"}, 2, "--preset needs a value"},
        {{goodPath, previousPath, "--set", "volume=0.5"}, 2, "unknown key \"volume\""},
        {{goodPath, previousPath, "--set", "lowCut=1.01"}, 2, "\"1.01\" is not a number from 0 to 1"},
        {{goodPath, previousPath, "--set", "lowCut=-0.1"}, 2, "\"-0.1\" is not a number from 0 to 1"},
        {{goodPath, previousPath, "--set", "lowCut=half"}, 2, "\"half\" is not a number from 0 to 1"},
        {{goodPath, previousPath, "--selection", "0.5:1.5"}, 2, "\"1.5\" is not a number from 0 to 1"},
        {{goodPath, previousPath, "--selection", "0.6:0.4"}, 2, "lies after the end"},
        {{goodPath, previousPath, "--bits", "20"}, 2, "--bits is 16, 24 or 32"},
        {{goodPath, path ("previous.aif"), "--bits", "32"}, 2, "32-bit float is written as WAV only"},
        {{goodPath, path ("out.ogg")}, 2, "cannot tell the output format"},
        {{goodPath, previousPath, "--bits", "32", "--dither", "on"}, 2, "--dither on needs 16 or 24 bits"},
        {{goodPath, path ("previous.flac"), "--bits", "32"}, 2, "FLAC output is 16 or 24 bit"},
        {{goodPath, previousPath, "--format", "flac", "--bits", "32"}, 2, "FLAC output is 16 or 24 bit"},
        {{goodPath, previousPath, "--ceiling", "0.5"}, 2, "--ceiling is a level in dBTP from -3.0 to 0.0"},
        {{goodPath, previousPath, "--ceiling", "-3.5"}, 2, "--ceiling is a level"},
        {{goodPath, previousPath, "--ceiling", "loud"}, 2, "--ceiling is a level"},
        {{goodPath, previousPath, "--target", "-40"}, 2, "--target is streaming, apple, broadcast, off"},
        {{goodPath, previousPath, "--target", "spotify"}, 2, "--target is streaming"},
        {{goodPath, previousPath, "--dither", "maybe"}, 2, "--dither is auto, on or off"},
        {{goodPath, previousPath, "--rate", "22050"}, 2, "--rate is 44100, 48000, 88200 or 96000"},
        {{goodPath, previousPath, "--format", "ogg"}, 2, "--format is wav, aiff, flac or mp3"},
        {{goodPath}, 2, "missing OUTPUT"},
        {{goodPath, previousPath, path ("third.wav")}, 2, "INPUT and OUTPUT are already given"},
        {{goodPath, previousPath, "--report=yes"}, 2, "--report takes no value"},
        {{goodPath, previousPath, "--jobs", "0"}, 2, "--jobs is a number of threads from 1"},
        {{goodPath, previousPath, "--jobs", "two"}, 2, "--jobs is a number of threads from 1"},
        {{goodPath, previousPath, "--album", "--target", "-14"}, 2, "--album masters several files"},
        {{goodPath, path ("nowhere/out.wav")}, 1, "cannot write OUTPUT"},
        {{goodPath, path ("notes.txt/out.wav")}, 1, "Not a directory"},
        {{goodPath, path ("folder.wav")}, 1, "it is a folder"},
        {{goodPath, previousPath}, 1, "cannot write OUTPUT \"" + previousPath + "\"", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // The lambda keeps the limit alive for that one run only, and it ends before the checks.
        const auto result = [&]
        {
            if (!c.fullDisk)
                return run (c.arguments);
            const FileSizeLimit limit (64 * 1024);
            return run (c.arguments);
        }();

        EXPECT_EQ (result.exitStatus, c.exitStatus);
        EXPECT_EQ (result.out, "");
        const auto lines = linesOf (result.err);
        ASSERT_EQ (lines.size(), 1) << result.err;
        EXPECT_TRUE (lines[0].startsWith ("tarnwell-master: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.message)) << lines[0];

        // previous.wav is the OUTPUT of most cases. Its unchanged text shows that no failure
        // writes over an existing master.
        EXPECT_EQ (previous.loadFileAsString(), previousContent);
        // Nothing new, temporary or partial may be left in the folder.
        EXPECT_EQ (filesIn (work.get()),
                   juce::StringArray ({"empty.wav", "folder.wav", "good.wav", "noise.flac", "noise.ogg",
                                       "noise.wav", "notes.txt", "previous.wav", "silence.wav", "song.m4a"}));
    }
}

// A 997 Hz sine at amplitude 0.1 is the BS.1770 calibration signal, so the source must read -20
// LUFS. Its sample peak is 20·log10(0.1) = -20 dBFS.
TEST_F (TarnwellMaster, JsonReportMeasuresTheCalibrationSineAtMinus20Lufs)
{
    const auto input = source ("sine.wav", calibrationSine (2, 48000, 48000.0), 48000.0);
    const auto result = run (
        {input.getFullPathName(), work.file ("sine.master.wav").getFullPathName(), "--report", "--json"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (result.out, report).wasOk()) << result.out;

    const auto& measured = report["source"];
    EXPECT_NEAR ((double) measured["integratedLufs"], -20.0, 0.1);
    EXPECT_NEAR ((double) measured["samplePeakDbfs"], -20.0, 0.05);
    EXPECT_NEAR ((double) measured["truePeakDbtp"], -20.0, 0.1);
    EXPECT_TRUE (measured["loudnessRangeLu"].isDouble());

    // Silence has no loudness: those figures are null rather than numbers.
    for (const auto* key : {"integratedLufs", "loudnessRangeLu", "samplePeakDbfs", "truePeakDbtp"})
    {
        const auto& figure = report["result"][key];
        EXPECT_TRUE (figure.isDouble() || figure.isVoid()) << key;
    }
    // 48000 samples at 48000 Hz is exactly 1.0 s.
    EXPECT_EQ ((double) report["durationSeconds"], 1.0);
    EXPECT_TRUE (report["processingSeconds"].isDouble());
    EXPECT_TRUE (report["realTimeFactor"].isDouble());
    // With a duration of 1 s, the real-time factor equals the processing seconds.
    EXPECT_NEAR ((double) report["realTimeFactor"],
                 (double) report["processingSeconds"] / (double) report["durationSeconds"], 0.00051)
        << "processing time over the track's duration";
}

// The same input is named five ways: absolute, with "/./", relative to the working directory, and
// through a symbolic and a hard link. Each must be refused with status 2, and the source's bytes
// must not change.
TEST_F (TarnwellMaster, RefusesAnOutputThatIsItsInputHoweverItIsNamed)
{
    const auto input = source ("mix.aiff", test::makeTestSignal (2, 4000, 44100.0), 44100.0);
    juce::MemoryBlock original;
    ASSERT_TRUE (input.loadFileAsData (original));
    const auto inputPath = input.getFullPathName();

    const auto symbolic = work.file ("symbolic.aiff");
    ASSERT_TRUE (input.createSymbolicLink (symbolic, false));
    const auto hard = work.file ("hard.aiff");
    ASSERT_EQ (::link (inputPath.toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    // Relative to the test's working directory, which the child inherits through posix_spawn.
    const auto relative = input.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());

    const juce::StringArray outputs{inputPath, work.get().getFullPathName() + "/./mix.aiff", relative,
                                    symbolic.getFullPathName(), hard.getFullPathName()};
    for (const auto& output : outputs)
    {
        SCOPED_TRACE (output);
        const auto result = run ({inputPath, output});

        EXPECT_EQ (result.exitStatus, 2);
        const auto lines = linesOf (result.err);
        ASSERT_EQ (lines.size(), 1) << result.err;
        EXPECT_TRUE (lines[0].startsWith ("tarnwell-master: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains ("is the same file as INPUT")) << lines[0];

        juce::MemoryBlock after;
        ASSERT_TRUE (input.loadFileAsData (after));
        EXPECT_TRUE (after == original) << "the source is left as it was";
        // The links made for this test are the only other entries; no output appears.
        EXPECT_EQ (filesIn (work.get()), juce::StringArray ({"hard.aiff", "mix.aiff", "symbolic.aiff"}));
    }

    // Swapped: the link is INPUT and the real path is OUTPUT.
    EXPECT_EQ (run ({symbolic.getFullPathName(), inputPath}).exitStatus, 2) << "also through a link as INPUT";
}

// The table has nine rows. The calibration sine gives -20.0 in the source column, the default
// ceiling is -1.0 dBTP and no target is set.
TEST_F (TarnwellMaster, ReportTableShowsSourceAndResult)
{
    const auto input = source ("sine.wav", calibrationSine (2, 48000, 48000.0), 48000.0);
    const auto result =
        run ({input.getFullPathName(), work.file ("sine.master.wav").getFullPathName(), "--report"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto lines = linesOf (result.out);
    ASSERT_EQ (lines.size(), 9) << result.out;
    EXPECT_TRUE (lines[0].contains ("Source") && lines[0].contains ("Result"));
    EXPECT_TRUE (lines[1].startsWith ("Integrated loudness") && lines[1].contains ("-20.0 LUFS")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("Loudness range") && lines[2].contains (" LU")) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("Sample peak") && lines[3].contains ("-20.0 dBFS")) << lines[3];
    EXPECT_TRUE (lines[4].startsWith ("True peak") && lines[4].contains ("dBTP")) << lines[4];
    EXPECT_TRUE (lines[5].startsWith ("Ceiling") && lines[5].contains ("-1.0 dBTP")) << lines[5];
    EXPECT_TRUE (lines[6].startsWith ("Loudness target") && lines[6].contains ("off")) << lines[6];
    EXPECT_TRUE (lines[7].startsWith ("Ceiling reduction") && lines[7].contains ("dB deepest")) << lines[7];
    EXPECT_TRUE (lines[8].startsWith ("Processing time") && lines[8].contains ("real-time factor"))
        << lines[8];

    // The real-time factor is processing time over the track's duration (1 s here).
    const auto seconds =
        lines[8].fromFirstOccurrenceOf ("Processing time", false, false).trim().getDoubleValue();
    const auto factor = lines[8]
                            .fromFirstOccurrenceOf ("(real-time factor ", false, false)
                            .upToFirstOccurrenceOf (")", false, false);
    // With a duration of 1 s, the factor and the seconds agree to within the rounding of the
    // printed figures.
    EXPECT_NEAR (factor.getDoubleValue(), seconds, 0.0051) << lines[8];
}

// The bar is drawn only when standard error is a terminal and --quiet is not given. It starts as
// 30 dashes at 0% and ends with a carriage return and an ANSI erase-to-end-of-line.
TEST_F (TarnwellMaster, ProgressBarOnlyOnATerminalAndNotWhenQuiet)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 4000, 44100.0), 44100.0);
    const auto output = work.file ("out.wav").getFullPathName();

    const auto shown = run ({input.getFullPathName(), output}, StandardError::terminal);
    EXPECT_EQ (shown.exitStatus, 0);
    EXPECT_TRUE (shown.err.contains ("[------------------------------]   0%")) << shown.err;
    EXPECT_TRUE (shown.err.endsWith ("\r\033[K")) << "the bar is erased at the end";

    const auto quiet = run ({input.getFullPathName(), output, "--quiet"}, StandardError::terminal);
    EXPECT_EQ (quiet.exitStatus, 0);
    EXPECT_EQ (quiet.err, "");

    const auto redirected = run ({input.getFullPathName(), output});
    EXPECT_EQ (redirected.exitStatus, 0);
    EXPECT_EQ (redirected.err, "");
}

namespace
{
    // One drawn state of the bar: its percent and the text after it.
    struct BarFrame
    {
        int percent;
        juce::String text;
    };

    /** The frames a bar drew on the terminal, in order: "[####------]  40%  text". */
    std::vector<BarFrame> barFramesIn (const juce::String& terminalText)
    {
        // Each frame is drawn after the erase sequence, so splitting on it gives one piece per
        // frame. "[" plus 30 columns plus "] " is 33 characters, the percent fills 3 columns with
        // "%" at 36, and the text starts after "%  " at 39. For example, "[####...]  40%  Loading"
        // gives 40 and "Loading".
        const juce::String eraseLine = "\r\033[K";
        const int percentAt = 33;         // after "[", the 30 columns of the bar and "] "
        const int textAt = percentAt + 6; // after "NNN%  "
        std::vector<BarFrame> frames;
        for (int start = 0; start < terminalText.length();)
        {
            auto end = terminalText.indexOf (start, eraseLine);
            if (end < 0)
                end = terminalText.length();
            const auto piece = terminalText.substring (start, end);
            // start skips past the sequence. After the last sequence, the remaining text up to the
            // end is the final piece.
            start = end + eraseLine.length();
            // Pieces that are not a bar, such as the empty one before the first erase, are
            // skipped.
            if (piece.startsWith ("[") && piece[percentAt + 3] == '%')
                frames.push_back ({piece.substring (percentAt, percentAt + 3).trim().getIntValue(),
                                   piece.substring (textAt)});
        }
        return frames;
    }
} // namespace

TEST_F (TarnwellMaster, ProgressBarCoversTheWholeRunAndOnlyMovesForward)
{
    struct Case
    {
        const char* option;
        const char* lastPhase;
        /** The load's share of the bar, in whole percent. */
        int loadingAtMost;
    };

    // Long enough for the bar to be redrawn while the chain runs.
    const auto input = source ("mix.wav", test::makeTestSignal (2, 441000, 44100.0), 44100.0);
    const auto output = work.file ("out.wav").getFullPathName();
    // Texts the run draws itself. Any other text in a frame is one of the chain's stages.
    const juce::StringArray endPhases{"Loading", "Output stage", "Writing out.wav", "Reading back"};

    for (const auto& c : {Case{"", "Writing out.wav", 4}, Case{"--report", "Reading back", 3}})
    {
        SCOPED_TRACE (c.option);
        juce::StringArray arguments{input.getFullPathName(), output};
        if (juce::String (c.option).isNotEmpty())
            arguments.add (c.option);
        const auto shown = run (arguments, StandardError::terminal);
        ASSERT_EQ (shown.exitStatus, 0) << shown.err;

        const auto frames = barFramesIn (shown.err);
        ASSERT_GE (frames.size(), 3u) << shown.err;
        EXPECT_EQ (frames.front().text, "Loading");
        EXPECT_EQ (frames.front().percent, 0);
        for (const auto& frame : frames)
        {
            if (frame.text == "Loading")
            {
                EXPECT_LE (frame.percent, c.loadingAtMost) << "the load is below the chain's share";
            }
        }

        bool chainShown = false;
        for (size_t i = 1; i < frames.size(); ++i)
        {
            EXPECT_GE (frames[i].percent, frames[i - 1].percent)
                << frames[i - 1].text << " then " << frames[i].text;
            chainShown = chainShown || !endPhases.contains (frames[i].text);
            // Every frame but the last stays under 100%; only the finished run may show 100.
            if (i + 1 < frames.size())
            {
                EXPECT_LT (frames[i].percent, 100) << frames[i].text;
            }
        }
        EXPECT_TRUE (chainShown) << "the chain's stages show in between\n" << shown.err;
        EXPECT_EQ (frames.back().text, c.lastPhase);
        EXPECT_EQ (frames.back().percent, 100) << "the last frame shows the file written";
        EXPECT_TRUE (shown.err.endsWith ("\r\033[K")) << "the bar is erased at the end";
    }
}

// Usage and the preset list are normal output, on standard output with status 0.
TEST_F (TarnwellMaster, HelpAndPresetListGoToStandardOutput)
{
    const auto help = run ({"--help"});
    EXPECT_EQ (help.exitStatus, 0);
    EXPECT_TRUE (help.out.startsWith ("Usage: tarnwell-master INPUT OUTPUT [options]\n"
                                      "  or:  tarnwell-master [options] --output-dir DIR INPUT...\n"));
    for (const auto* option :
         {"--preset NAME", "--set KEY=VALUE", "--selection START:END", "--format wav|aiff|flac",
          "--bits 16|24|32", "--ceiling DBTP|off", "--target LUFS|streaming|apple|broadcast|off",
          "--dither auto|on|off", "--rate 44100|48000|88200|96000", "--output-dir DIR", "--jobs N", "--album",
          "--report", "--json", "--quiet", "--verbose", "--list-presets"})
        EXPECT_TRUE (help.out.contains (option)) << option;

    // The user preset is listed after the five factory presets.
    addUserPreset ("Late & loud", startupParameterValues);
    const auto list = run ({"--list-presets"});
    EXPECT_EQ (list.exitStatus, 0);
    EXPECT_EQ (linesOf (list.out), juce::StringArray ({"Mastering Quick Win", "Vintage 70s", "Vintage 80s",
                                                       "Indie", "EDM", "Late & loud"}));
    EXPECT_EQ (list.err, "");
}

// Under the defaults (first preset, ceiling at -1 dBTP), the written master must hold both its
// sample and true peaks at or below -1 dB, about 0.891 in gain. It must also match bit for bit the
// in-process job passed through OutputStage::run.
TEST_F (TarnwellMaster, DefaultsHoldTheCeilingAndEqualTheStageOfAnInProcessJob)
{
    // Loud material: the processed master peaks above -1 dBTP.
    const auto input = source ("loud.wav", test::makeTestSignal (2, 22050, 44100.0, 0.99f), 44100.0);
    const auto output = work.file ("loud.master.wav");
    const auto result = run ({input.getFullPathName(), output.getFullPathName(), "--bits", "32"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto written = readWhole (output);
    EXPECT_LE (test::samplePeak (written), dbToGain (-1.0));
    EXPECT_LE (test::truePeak8x (written, 44100.0), dbToGain (-1.0));

    OutputSettings settings;
    settings.bitsPerSample = 32;
    const auto expected = OutputStage::run (
        processInProcess (input,
                          ParameterValues{0.5f, 0.73f, 0.4f, 0.5f, 0.67f, 0.5f, 0.3f, 0.8f, 0.85f, 0.5f},
                          std::nullopt),
        44100.0, settings);
    // The reference must have actually reduced gain; otherwise the ceiling would be untested.
    EXPECT_GT (expected.report.deepestReductionDb, 0.0);
    EXPECT_TRUE (test::sameBits (written, expected.audio));
}

// The streaming target is -14 LUFS; the .flac name picks FLAC, written at 16 bits. The result must
// land within 0.5 LU of the target and stay under the default ceiling.
TEST_F (TarnwellMaster, StreamingTargetLandsWithinHalfALoudnessUnitAndIsReported)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 48000, 48000.0, 0.5f), 48000.0);
    const auto output = work.file ("mix.master.flac");
    const auto result = run ({input.getFullPathName(), output.getFullPathName(), "--target", "streaming",
                              "--bits", "16", "--json"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (result.out, report).wasOk()) << result.out;
    EXPECT_NEAR ((double) report["result"]["integratedLufs"], -14.0, 0.5);
    EXPECT_LE ((double) report["result"]["truePeakDbtp"], -1.0);
    EXPECT_EQ ((double) report["output"]["ceilingDbtp"], -1.0);
    EXPECT_EQ (report["output"]["target"].toString(), "streaming");
    EXPECT_EQ ((double) report["output"]["targetLufs"], -14.0);
    EXPECT_TRUE ((bool) report["output"]["targetReached"]);
    EXPECT_TRUE (report["output"]["deepestGainReductionDb"].isDouble() ||
                 report["output"]["deepestGainReductionDb"].isInt());
    EXPECT_TRUE (report["output"].hasProperty ("shareLimited"));

    // A real FLAC file, whatever reads it.
    const auto decoded = test::decode (output, AudioFileFormat::flac);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->formatName, "FLAC file");
    EXPECT_EQ (decoded->bitsPerSample, 16);
    EXPECT_EQ (decoded->audio.getNumSamples(), 48000);
}

// With no ceiling, the targets of -23, -14 and -6 LUFS are measured independently with libebur128.
// targetReached must agree with the measurement against each tolerance, and achievedLufs must be
// that measurement.
TEST_F (TarnwellMaster, WithTheCeilingOffATargetIsStillReachedAndReportedAsMeasured)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 48000, 48000.0, 0.5f), 48000.0);
    const auto output = work.file ("mix.master.wav");
    const struct
    {
        const char* target;
        double lufs;
        double toleranceLu;
    } cases[] = {{"broadcast", -23.0, 0.2}, {"streaming", -14.0, 0.5}, {"-6", -6.0, 0.5}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        const auto result = run ({input.getFullPathName(), output.getFullPathName(), "--ceiling", "off",
                                  "--target", c.target, "--bits", "32", "--json"});
        ASSERT_EQ (result.exitStatus, 0) << result.err;

        const auto written = test::decode (output, AudioFileFormat::wav);
        ASSERT_TRUE (written.has_value());
        const double measured = test::ebur128Loudness (written->audio, 48000.0);
        // Checked against half the tolerance, a stricter bound than the one the report's flag
        // uses.
        EXPECT_NEAR (measured, c.lufs, c.toleranceLu / 2.0);

        juce::var report;
        ASSERT_TRUE (juce::JSON::parse (result.out, report).wasOk()) << result.out;
        EXPECT_TRUE (report["output"]["ceilingDbtp"].isVoid()) << "no ceiling";
        EXPECT_EQ ((bool) report["output"]["targetReached"], std::abs (measured - c.lufs) <= c.toleranceLu);
        EXPECT_NEAR ((double) report["output"]["achievedLufs"], measured, 0.01);
    }
}

// Resampling 44101 samples from 44100 to 48000 Hz gives 44101 × 48000 / 44100 ≈ 48001.09, which is
// written as 48001 frames.
TEST_F (TarnwellMaster, RateConversionWritesTheChosenRateAndLength)
{
    const auto input = source ("mix.wav", test::makeTestSignal (1, 44101, 44100.0, 0.5f), 44100.0);
    const auto output = work.file ("mix.48k.aif");
    const auto result =
        run ({input.getFullPathName(), output.getFullPathName(), "--rate", "48000", "--report"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto decoded = test::decode (output, AudioFileFormat::aiff);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->sampleRate, 48000.0);
    EXPECT_EQ (decoded->audio.getNumSamples(), 48001);
    EXPECT_TRUE (result.out.contains ("Integrated loudness")) << result.out;
}

//==============================================================================
// The set form: several INPUTs into one folder.

namespace
{
    // An unreadable file gives an empty block.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** Integrated loudness after libebur128, of one or several pieces taken as one programme. */
    double ebur128Loudness (const std::vector<const juce::AudioBuffer<float>*>& pieces, double sampleRate)
    {
        std::vector<ebur128_state*> states;
        for (const auto* audio : pieces)
        {
            const int channels = audio->getNumChannels();
            auto* state = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, EBUR128_MODE_I);
            // One channel plays on both loudspeakers.
            if (channels == 1)
                ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);
            // libebur128 takes interleaved frames: sample i of channel ch goes at i × channels +
            // ch.
            std::vector<float> interleaved ((size_t) (channels * audio->getNumSamples()));
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < audio->getNumSamples(); ++i)
                    interleaved[(size_t) (i * channels + ch)] = audio->getSample (ch, i);
            ebur128_add_frames_float (state, interleaved.data(), (size_t) audio->getNumSamples());
            states.push_back (state);
        }
        // If the measurement fails, the function returns 0.0.
        double lufs = 0.0;
        ebur128_loudness_global_multiple (states.data(), states.size(), &lufs);
        for (auto* state : states)
            ebur128_destroy (&state);
        return lufs;
    }
} // namespace

namespace
{
    /** Threads a sanitizer's runtime starts beside the program's: ThreadSanitizer has one of its own. */
#if defined(__SANITIZE_THREAD__) || defined(TARNWELL_THREAD_SANITIZER)
    constexpr int sanitizerThreads = 1;
#else
    constexpr int sanitizerThreads = 0;
#endif

    /** Threads the process pid has now, or 0 once it is gone. */
    int threadsOf (pid_t pid)
    {
        const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task");
        return tasks.getNumberOfChildFiles (juce::File::findDirectories);
    }

    /** Runs the program with arguments, HOME set to home and every output
        discarded, and returns the most threads it was seen running at once
        (its status in exitStatus). The count is read every few hundred
        microseconds: it can miss a moment, never count one that was not. */
    int peakThreads (const juce::StringArray& arguments, const juce::File& home, int& exitStatus)
    {
        std::vector<std::string> argumentTexts{TARNWELL_MASTER_PATH};
        for (const auto& argument : arguments)
            argumentTexts.push_back (argument.toStdString());
        auto environment = environmentWithHome (home);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // All three standard streams go to /dev/null, so output can never fill a pipe and stall
        // the program while it is being sampled.
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addopen (&actions, fd, "/dev/null",
                                              fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        pid_t child = 0;
        const auto argv = test::pointersTo (argumentTexts);
        const auto envp = test::pointersTo (environment);
        const bool started =
            posix_spawn (&child, TARNWELL_MASTER_PATH, &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
        exitStatus = -1;
        if (!started)
            return 0;

        int peak = 0;
        int status = 0;
        // WNOHANG returns 0 while the child runs. The loop samples the thread count about every
        // 200 µs until the child ends and is reaped.
        while (waitpid (child, &status, WNOHANG) == 0)
        {
            peak = std::max (peak, threadsOf (child));
            usleep (200);
        }
        // Uses the same convention as runMaster: a signal death counts as 128 + the signal.
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return peak;
    }
} // namespace

class TarnwellMasterSet : public TarnwellMaster
{
protected:
    // Every mix, and the album measurements, are at 44100 Hz.
    static constexpr double rate = 44100.0;

    /** Three one-second mixes of different loudness; the last is loud enough for the ceiling to act. */
    juce::StringArray threeMixes (const juce::String& folder = {})
    {
        if (folder.isNotEmpty())
            work.file (folder).createDirectory();
        const auto prefix = folder.isEmpty() ? juce::String() : folder + "/";
        // Peaks of 0.03, 0.5 and 0.99 give three different loudnesses. The mono AIFF is measured
        // as dual mono by ebur128Loudness.
        const std::tuple<const char*, int, float> mixes[] = {
            {"quiet.wav", 2, 0.03f}, {"mono.aif", 1, 0.5f}, {"loud.wav", 2, 0.99f}};
        juce::StringArray paths;
        for (const auto& [name, channels, peak] : mixes)
            paths.add (source (prefix + name, test::makeTestSignal (channels, 44100, rate, peak), rate)
                           .getFullPathName());
        return paths;
    }

    juce::File outputFolder() const { return work.file ("out"); }

    // The options come first, then --output-dir, then the inputs, so the inputs end the command
    // line.
    RunResult runSet (const juce::StringArray& inputs, const juce::StringArray& options,
                      StandardError errorGoesTo = StandardError::file)
    {
        auto arguments = options;
        arguments.addArray ({"--output-dir", outputFolder().getFullPathName()});
        arguments.addArray (inputs);
        return run (arguments, errorGoesTo);
    }
};

// The set form must write, for jobs of 1, 2 and 4, exactly the bytes the one-file form writes for
// each mix with the same settings. Every master is named after its input with ".master.wav".
TEST_F (TarnwellMasterSet, EveryMasterHasTheBytesOfTheOneFileFormWhateverTheJobs)
{
    const auto inputs = threeMixes();
    const juce::StringArray settings{"--target", "-16", "--bits", "16"};
    const juce::StringArray names{"quiet.master.wav", "mono.master.wav", "loud.master.wav"};

    std::vector<juce::MemoryBlock> single;
    for (const auto& input : inputs)
    {
        // The same file is overwritten each time, so its bytes are taken before the next run.
        const auto output = work.file ("single.wav");
        auto arguments = juce::StringArray{input, output.getFullPathName()};
        arguments.addArray (settings);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        single.push_back (bytesOf (output));
    }

    for (const auto* jobs : {"1", "2", "4"})
    {
        SCOPED_TRACE (juce::String ("--jobs ") + jobs);
        // The folder is cleared so that each budget's masters are checked on their own.
        outputFolder().deleteRecursively();
        auto options = settings;
        options.addArray ({"--jobs", jobs});
        const auto result = runSet (inputs, options);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        EXPECT_EQ (result.err, "");
        EXPECT_EQ (result.out, "");

        EXPECT_EQ (filesIn (outputFolder()),
                   juce::StringArray ({"loud.master.wav", "mono.master.wav", "quiet.master.wav"}));
        for (int i = 0; i < names.size(); ++i)
            EXPECT_TRUE (bytesOf (outputFolder().getChildFile (names[i])) == single[(size_t) i]) << names[i];
    }
}

// Album mode gives each track the share target + mix − album. For example, with the album at -12
// LUFS, a -20 LUFS mix gets -5 − 20 + 12 = -13. The loud mix cannot be raised to its share under
// the -1 dBTP ceiling, so it must be reported as not reached.
TEST_F (TarnwellMasterSet, AlbumKeepsTheMixesDifferencesAndReportsACappedTrack)
{
    const auto inputs = threeMixes();
    // High enough that the loud track's share asks more of the ceiling than its 3 dB.
    const double target = -5.0;
    const auto result = runSet (inputs, {"--album", "--target", "-5", "--json", "--jobs", "4"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (result.out, report).wasOk()) << result.out;
    const auto* files = report["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 3);

    std::vector<juce::AudioBuffer<float>> mixes;
    for (const auto& input : inputs)
        mixes.push_back (test::decode (juce::File (input),
                                       input.endsWith (".aif") ? AudioFileFormat::aiff : AudioFileFormat::wav)
                             ->audio);
    // The three mixes are measured together, gated as one programme, which is how the album figure
    // is defined.
    const double album = ebur128Loudness ({&mixes[0], &mixes[1], &mixes[2]}, rate);
    EXPECT_NEAR ((double) report["album"]["mixLufs"], album, 0.01);
    EXPECT_EQ ((double) report["album"]["targetLufs"], target);

    const char* names[] = {"quiet.master.wav", "mono.master.wav", "loud.master.wav"};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto& file = (*files)[i];
        EXPECT_EQ (file["inputFile"].toString(), inputs[i]);
        EXPECT_EQ (file["outputFile"].toString(), outputFolder().getChildFile (names[i]).getFullPathName());

        const double mix = ebur128Loudness ({&mixes[(size_t) i]}, rate);
        const double share = target + mix - album;
        EXPECT_NEAR ((double) file["mixLufs"], mix, 0.01);
        EXPECT_NEAR ((double) file["output"]["targetLufs"], share, 0.01);

        const auto written = test::decode (outputFolder().getChildFile (names[i]), AudioFileFormat::wav);
        ASSERT_TRUE (written.has_value());
        const double master = ebur128Loudness ({&written->audio}, rate);
        EXPECT_LE (test::truePeak8x (written->audio, rate), dbToGain (-1.0));

        // The quiet and mono mixes reach their shares within 0.1 LU; the loud one must fall short
        // and be named on standard error.
        if (i < 2)
        {
            EXPECT_NEAR (master, share, 0.1) << "the master keeps its mix's offset from the album";
            EXPECT_TRUE ((bool) file["output"]["targetReached"]);
        }
        else
        {
            EXPECT_LT (master, share - 0.1) << "the ceiling's cap stopped the raise";
            EXPECT_FALSE ((bool) file["output"]["targetReached"]);
            EXPECT_TRUE (result.err.contains ("tarnwell-master: INPUT \"" + inputs[i] + "\": target"))
                << result.err;
            EXPECT_TRUE (result.err.contains ("not reached")) << result.err;
        }
    }
}

// The middle input is replaced by text. Under each option set, the other two masters must still be
// written, the status must be 1, and the failure must be named in a line of its own.
TEST_F (TarnwellMasterSet, AFailingFileLeavesTheOthersWrittenAndTheStatusOne)
{
    auto inputs = threeMixes();
    work.file ("noise.wav").replaceWithText ("RIFF? not really, just some text pretending to be a wave file");
    inputs.set (1, work.file ("noise.wav").getFullPathName());

    const juce::StringArray optionSets[] = {{"--jobs", "1"},
                                            {"--jobs", "4"},
                                            {"--album", "--target", "-14"},
                                            {"--album", "--target", "-14", "--json"}};
    for (const auto& options : optionSets)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        outputFolder().deleteRecursively();
        const auto result = runSet (inputs, options);

        EXPECT_EQ (result.exitStatus, 1);
        // Only mono's master is missing; its input is the bad file.
        EXPECT_EQ (filesIn (outputFolder()), juce::StringArray ({"loud.master.wav", "quiet.master.wav"}));
        const auto lines = linesOf (result.err);
        EXPECT_TRUE (
            lines.contains ("tarnwell-master: INPUT \"" + inputs[1] +
                            "\" is not a readable WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file"))
            << result.err;

        // In JSON, the failed file carries an error, while the others carry none and have their
        // measurements.
        if (options.contains ("--json"))
        {
            juce::var report;
            ASSERT_TRUE (juce::JSON::parse (result.out, report).wasOk()) << result.out;
            EXPECT_TRUE (report["files"][1]["error"].toString().contains ("is not a readable"));
            EXPECT_TRUE (report["files"][0]["error"].isVoid());
            EXPECT_TRUE (report["files"][2]["result"]["integratedLufs"].isDouble());
        }
    }
}

// Each case must be refused with status 2 before anything is written: no new folder, the earlier
// master untouched, and the link to the loud input left as a link to it.
TEST_F (TarnwellMasterSet, IsRefusedBeforeAnyWorkAndWritesNothing)
{
    const auto inputs = threeMixes();
    // Copies of the same three mixes in a subfolder, so their master names clash with those of the
    // first set.
    const auto other = threeMixes ("other");
    outputFolder().createDirectory();
    const auto earlierMaster = outputFolder().getChildFile ("quiet.master.wav");
    juce::File (inputs[0]).copyFileTo (earlierMaster);
    ASSERT_TRUE (
        juce::File (inputs[2]).createSymbolicLink (outputFolder().getChildFile ("loud.master.wav"), false));
    const auto newFolder = work.file ("new");

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        juce::String message;
    };
    const auto into = [] (const juce::File& folder) {
        return juce::StringArray{"--output-dir", folder.getFullPathName()};
    };
    const auto with = [] (juce::StringArray first, const juce::StringArray& rest)
    {
        first.addArray (rest);
        return first;
    };

    // For "an input in the way", quiet's master would land on earlierMaster, which is itself an
    // INPUT. For "a link to an input", loud's master name is a link to loud's own source.
    const Case cases[] = {
        {"two inputs of one name", with (into (newFolder), {inputs[0], other[0]}),
         "would both be mastered to"},
        {"one input twice", with (into (newFolder), {inputs[1], inputs[1]}), "would both be mastered to"},
        {"an input in the way", with (into (outputFolder()), {inputs[0], earlierMaster.getFullPathName()}),
         "is the same file as INPUT \"" + earlierMaster.getFullPathName() + "\""},
        {"a link to an input", with (into (outputFolder()), {inputs[2]}), "is the same file as INPUT"},
        {"album without a target", with (into (newFolder), {"--album", inputs[0]}), "--album needs --target"},
        {"album with the target off", with (into (newFolder), {"--album", "--target", "off", inputs[0]}),
         "--album needs --target"},
        {"no input", into (newFolder), "missing INPUT"},
    };

    const auto before = bytesOf (earlierMaster);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.out, "");
        const auto lines = linesOf (result.err);
        ASSERT_EQ (lines.size(), 1) << result.err;
        EXPECT_TRUE (lines[0].startsWith ("tarnwell-master: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.message)) << lines[0];

        EXPECT_FALSE (newFolder.exists());
        EXPECT_EQ (filesIn (outputFolder()), juce::StringArray ({"loud.master.wav", "quiet.master.wav"}));
        EXPECT_TRUE (bytesOf (earlierMaster) == before);
        EXPECT_TRUE (bytesOf (juce::File (inputs[2])) ==
                     bytesOf (outputFolder().getChildFile ("loud.master.wav")));
    }
}

// On a terminal, each file gets one line ("done" or "failed", padded to one width) and a summary.
// --quiet leaves only the failure's one line. Under --verbose, each line of a job is prefixed with
// its file's name, since jobs run side by side.
TEST_F (TarnwellMasterSet, ShowsOneLinePerFileOnATerminalAndPrefixesDiagnosticLines)
{
    auto inputs = threeMixes();
    work.file ("noise.wav").replaceWithText ("not audio at all");
    inputs.set (1, work.file ("noise.wav").getFullPathName());

    const auto shown = runSet (inputs, {"--jobs", "4"}, StandardError::terminal);
    EXPECT_EQ (shown.exitStatus, 1);
    for (const auto* line :
         {"done     quiet.wav", "failed   noise.wav", "done     loud.wav", "3 of 3 files finished, 1 failed"})
        EXPECT_TRUE (shown.err.contains (line)) << line << "\n" << shown.err;
    EXPECT_TRUE (shown.err.endsWith ("\r\033[K")) << "the display is erased at the end";

    const auto quiet = runSet (inputs, {"--quiet"}, StandardError::terminal);
    EXPECT_EQ (quiet.exitStatus, 1);
    EXPECT_EQ (linesOf (quiet.err).size(), 1) << quiet.err;

    const auto verbose = runSet ({inputs[0], inputs[2]}, {"--verbose", "--jobs", "4"});
    EXPECT_EQ (verbose.exitStatus, 0) << verbose.err;
    const auto lines = linesOf (verbose.err);
    for (const auto* name : {"quiet.wav: ", "loud.wav: "})
        for (const auto* text : {"Quality Knob Pos : 0.8", "Limiting channel 0", "Limiting channel 1"})
            EXPECT_TRUE (lines.contains (juce::String (name) + text)) << name << text << "\n" << verbose.err;
    for (const auto& line : lines)
    {
        // The job's own lines, such as its channels and task counts, must say which file they
        // belong to.
        if (line.contains ("channel") || line.contains ("Tasks complete"))
        {
            EXPECT_TRUE (line.startsWith ("quiet.wav: ") || line.startsWith ("loud.wav: ")) << line;
        }
    }
}

// Every master in the set must equal the one the one-file form makes of that mix alone with the
// same reference.
TEST_F (TarnwellMasterSet, AssistAimsEachFileOnItsOwnAtTheOneReference)
{
    const auto inputs = threeMixes();
    const auto reference = source ("ref.wav", test::makeTestSignal (2, 2 * 44100, rate, 0.9f, 5), rate);
    // A low QUALITY keeps the chain's trials quick; ASSIST leaves it as given.
    const juce::StringArray settings{"--reference", reference.getFullPathName(), "--assist", "--set",
                                     "quality=0.1"};
    const juce::StringArray names{"quiet.master.wav", "mono.master.wav", "loud.master.wav"};

    const auto result = runSet (inputs, settings);
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    // Each master is the one the one-file form makes of that file alone; the
    // three mixes differ in loudness, so a shared choice would not give all three.
    std::vector<juce::MemoryBlock> single;
    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto output = work.file ("single.wav");
        auto arguments = juce::StringArray{inputs[i], output.getFullPathName()};
        arguments.addArray (settings);
        const auto alone = run (arguments);
        ASSERT_EQ (alone.exitStatus, 0) << alone.err;
        single.push_back (bytesOf (output));
        EXPECT_TRUE (bytesOf (outputFolder().getChildFile (names[i])) == single.back()) << names[i];
    }
    // The quiet and loud masters differ, so the choices were not shared.
    EXPECT_FALSE (single[0] == single[2]);
}

TEST_F (TarnwellMasterSet, TheJobsBudgetIsTheMostThreadsAtWork)
{
    // Each file is mastered by its thread and one helper for its passes, so a
    // budget of N has N / 2 files in flight (one file on one thread for 1).
    // Files long enough that the passes of two files run side by side.
    juce::StringArray inputs;
    for (const auto* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        inputs.add (
            source (name, test::makeTestSignal (2, (int) (4 * rate), rate, 0.5f), rate).getFullPathName());

    for (const int jobs : {1, 2, 4})
    {
        SCOPED_TRACE ("--jobs " + juce::String (jobs));
        outputFolder().deleteRecursively();
        auto arguments = juce::StringArray{"--jobs", juce::String (jobs), "--output-dir",
                                           outputFolder().getFullPathName()};
        arguments.addArray (inputs);
        // The threads of two files overlap only while both are in their passes,
        // which a loaded machine can keep apart in one run: the budget must be
        // reached in one of a few runs, and never exceeded in any.
        int highest = 0;
        // Up to five runs, stopping as soon as the budget is seen. Each run must finish and write
        // all four files.
        for (int run = 0; run < 5 && highest < jobs; ++run)
        {
            int exitStatus = -1;
            const int peak = peakThreads (arguments, home.get(), exitStatus);
            ASSERT_EQ (exitStatus, 0);
            EXPECT_EQ (filesIn (outputFolder()).size(), inputs.size());
            // A sanitizer's own thread is allowed above the budget.
            EXPECT_LE (peak, jobs + sanitizerThreads);
            highest = std::max (highest, peak);
        }
        // At least one run must have used the whole budget.
        EXPECT_GE (highest, jobs);
    }
}

//==============================================================================
// --reference and --assist

namespace
{
    /** libebur128's integrated loudness of a file as written. */
    double fileLoudness (const juce::File& file)
    {
        // Every file these tests master is at 44100 Hz.
        return test::ebur128Loudness (readWhole (file), 44100.0);
    }

    // A parse failure is recorded as a test failure, but the function still returns, with a void
    // var, so the caller's checks go on.
    juce::var parsedJson (const juce::String& text)
    {
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
        return parsed;
    }
} // namespace

// With --reference, the JSON report gains an analysis of source, result and reference over 28
// third-octave bands from 31.5 Hz to 16 kHz, plus each one's distance to the reference. The
// reference is a different signal (seed 7), so the distances are above 0. The reference is only
// read.
TEST_F (TarnwellMaster, ReferenceAddsTheAnalysisOfSourceResultAndReferenceToTheJsonReport)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 3 * 44100, 44100.0), 44100.0);
    const auto reference = source ("ref.wav", test::makeTestSignal (2, 4 * 44100, 44100.0, 0.5f, 7), 44100.0);
    juce::MemoryBlock referenceBytes;
    ASSERT_TRUE (reference.loadFileAsData (referenceBytes));

    const auto result = run ({input.getFullPathName(), work.file ("out.wav").getFullPathName(), "--reference",
                              reference.getFullPathName(), "--json"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto report = parsedJson (result.out);
    const auto& analysis = report["analysis"];

    ASSERT_EQ (analysis["bandsHz"].size(), 28);
    EXPECT_EQ ((double) analysis["bandsHz"][0], 31.5);
    EXPECT_EQ ((double) analysis["bandsHz"][27], 16000.0);
    for (const auto* which : {"source", "result", "reference"})
    {
        EXPECT_EQ (analysis[which]["balanceDb"].size(), 28) << which;
        EXPECT_EQ (analysis[which]["widthRatio"].size(), 28) << which;
        EXPECT_TRUE (analysis[which]["plrDb"].isDouble()) << which;
    }
    EXPECT_NEAR ((double) analysis["reference"]["integratedLufs"], fileLoudness (reference), 0.01);
    for (const auto* which : {"source", "result"})
    {
        const auto& distance = analysis["distancesToReference"][which];
        EXPECT_GT ((double) distance["rmsDb"], 0.0) << which;
        EXPECT_EQ (distance["differencesDb"].size(), 28) << which;
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (reference.loadFileAsData (after));
    EXPECT_EQ (after, referenceBytes) << "the reference is never written";

    const auto table = run ({input.getFullPathName(), work.file ("out.wav").getFullPathName(), "--reference",
                             reference.getFullPathName(), "--report"});
    ASSERT_EQ (table.exitStatus, 0) << table.err;
    // The table form of the same analysis, with its band labels in Hz and kHz.
    for (const auto* row : {"Tonal balance (dB)", "  31.5 Hz", "  1.25 kHz", "  16 kHz", "Peak-to-loudness",
                            "Tonal distance to ref"})
        EXPECT_TRUE (table.out.contains (row)) << row << "\n" << table.out;
}

// A mix used as its own reference must be at a distance of exactly 0. Without --reference, the
// report has no analysis key.
TEST_F (TarnwellMaster, TheInputAsItsOwnReferenceIsAtNoTonalDistanceAndNoReferenceNoAnalysis)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 3 * 44100, 44100.0), 44100.0);
    const auto same = run ({input.getFullPathName(), work.file ("out.wav").getFullPathName(), "--reference",
                            input.getFullPathName(), "--json"});
    ASSERT_EQ (same.exitStatus, 0) << same.err;
    EXPECT_EQ ((double) parsedJson (same.out)["analysis"]["distancesToReference"]["source"]["rmsDb"], 0.0);

    const auto without = run ({input.getFullPathName(), work.file ("out.wav").getFullPathName(), "--json"});
    ASSERT_EQ (without.exitStatus, 0) << without.err;
    EXPECT_TRUE (parsedJson (without.out)["analysis"].isVoid());
}

// A reference that is missing or unreadable fails with status 1 and one REFERENCE line, and no
// output is written.
TEST_F (TarnwellMaster, AnUnreadableReferenceFailsWithStatusOneBeforeAnyWork)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 44100, 44100.0), 44100.0);
    work.file ("text.wav").replaceWithText ("RIFF? not really");
    const auto output = work.file ("out.wav");

    for (const auto* name : {"missing.wav", "text.wav"})
    {
        SCOPED_TRACE (name);
        const auto result = run ({input.getFullPathName(), output.getFullPathName(), "--reference",
                                  work.file (name).getFullPathName()});
        EXPECT_EQ (result.exitStatus, 1);
        EXPECT_TRUE (result.err.startsWith ("tarnwell-master: REFERENCE \"")) << result.err;
        EXPECT_EQ (linesOf (result.err).size(), 1) << result.err;
        EXPECT_FALSE (output.exists());
    }
}

// Writing the master over the reference is refused with status 2 in both forms. In the set form,
// mix.wav's master in the work folder would be mix.master.wav, the reference.
TEST_F (TarnwellMaster, RefusesAnOutputThatIsTheReference)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 44100, 44100.0), 44100.0);
    const auto reference =
        source ("mix.master.wav", test::makeTestSignal (2, 44100, 44100.0, 0.5f, 3), 44100.0);
    juce::MemoryBlock before;
    ASSERT_TRUE (reference.loadFileAsData (before));

    const auto one = run (
        {input.getFullPathName(), reference.getFullPathName(), "--reference", reference.getFullPathName()});
    EXPECT_EQ (one.exitStatus, 2);
    EXPECT_TRUE (one.err.contains ("is the same file as REFERENCE")) << one.err;

    const auto set = run ({"--output-dir", work.get().getFullPathName(), "--reference",
                           reference.getFullPathName(), input.getFullPathName()});
    EXPECT_EQ (set.exitStatus, 2);
    EXPECT_TRUE (set.err.contains ("is the same file as REFERENCE")) << set.err;

    juce::MemoryBlock after;
    ASSERT_TRUE (reference.loadFileAsData (after));
    EXPECT_EQ (after, before);
}

// Both misuses are refused with status 2 before either output or folder is made.
TEST_F (TarnwellMaster, AssistNeedsATargetOrAReferenceAndIsNotForAlbums)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 44100, 44100.0), 44100.0);
    const auto alone = run ({input.getFullPathName(), work.file ("out.wav").getFullPathName(), "--assist"});
    EXPECT_EQ (alone.exitStatus, 2);
    EXPECT_TRUE (alone.err.contains ("--assist without --reference needs --target")) << alone.err;

    const auto album = run ({"--output-dir", work.file ("masters").getFullPathName(), "--album", "--target",
                             "-14", "--assist", input.getFullPathName()});
    EXPECT_EQ (album.exitStatus, 2);
    EXPECT_TRUE (album.err.contains ("--assist does not work with --album")) << album.err;
    EXPECT_FALSE (work.file ("out.wav").exists());
    EXPECT_FALSE (work.file ("masters").exists());
}

// The assisted master, the same master made by hand with the printed --set arguments and --target,
// and a one-thread assisted run must all be byte for byte equal.
TEST_F (TarnwellMaster, AssistedPositionsGivenBackWithSetMakeTheSameMasterOnAnyThreadBudget)
{
    // Two seconds: a range this short is its own single excerpt, so every trial
    // runs the chain over the whole mix.
    const auto input = source ("mix.wav", test::makeTestSignal (2, 2 * 44100, 44100.0), 44100.0);
    const auto reference = source ("ref.wav", test::makeTestSignal (2, 2 * 44100, 44100.0, 0.9f, 5), 44100.0);
    const auto assisted = work.file ("assisted.wav");

    const auto result = run ({input.getFullPathName(), assisted.getFullPathName(), "--reference",
                              reference.getFullPathName(), "--assist", "--json"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto report = parsedJson (result.out);
    const auto& assist = report["assist"];
    const auto setArguments = assist["setArguments"].toString();
    // Seven knobs, each printed as "--set" and "key=value", make 14 tokens.
    ASSERT_EQ (juce::StringArray::fromTokens (setArguments, " ", "").size(), 14) << setArguments;
    for (const auto* key :
         {"lowCut", "lowGain", "bodyGain", "clarity", "brightness", "loudness", "compression"})
    {
        ASSERT_TRUE (assist["positions"].hasProperty (key)) << key;
        const double position = assist["positions"][key];
        EXPECT_GE (position, 0.0);
        EXPECT_LE (position, 1.0);
    }
    const auto& distances = report["analysis"]["distancesToReference"];
    EXPECT_TRUE (distances["source"]["rmsDb"].isDouble());
    EXPECT_TRUE (distances["result"]["rmsDb"].isDouble());

    // The target came from the reference's loudness, rounded to a whole LU.
    const double target = assist["targetLufs"];
    // The target is the reference's integrated loudness, rounded to a whole LU.
    EXPECT_EQ (target, std::round ((double) report["analysis"]["reference"]["integratedLufs"]));

    juce::StringArray again{input.getFullPathName(), work.file ("again.wav").getFullPathName(), "--target",
                            juce::String (target, 0)};
    again.addTokens (setArguments, " ", "");
    const auto byHand = run (again);
    ASSERT_EQ (byHand.exitStatus, 0) << byHand.err;

    const auto oneThread = run ({input.getFullPathName(), work.file ("one.wav").getFullPathName(),
                                 "--reference", reference.getFullPathName(), "--assist", "--jobs", "1"});
    ASSERT_EQ (oneThread.exitStatus, 0) << oneThread.err;
    // Without --report or --json, standard output holds only the --set arguments.
    EXPECT_EQ (oneThread.out.trim(), setArguments) << "without --report, the positions alone";

    juce::MemoryBlock first, second, third;
    ASSERT_TRUE (assisted.loadFileAsData (first));
    ASSERT_TRUE (work.file ("again.wav").loadFileAsData (second));
    ASSERT_TRUE (work.file ("one.wav").loadFileAsData (third));
    EXPECT_EQ (first, second);
    EXPECT_EQ (first, third);
}

// The application's ASSIST, started from the same knobs and output settings, must choose exactly
// the positions the command line prints for the same mix and reference.
TEST_F (TarnwellMaster, TheApplicationsAssistChoosesThePositionsTheCommandLinePrints)
{
    // Two seconds: a range this short is its own single excerpt, so every trial
    // runs the chain over the whole mix.
    const auto input = source ("mix.wav", test::makeTestSignal (2, 2 * 44100, 44100.0), 44100.0);
    const auto reference = source ("ref.wav", test::makeTestSignal (2, 2 * 44100, 44100.0, 0.9f, 5), 44100.0);

    const auto result = run ({input.getFullPathName(), work.file ("out.wav").getFullPathName(), "--reference",
                              reference.getFullPathName(), "--assist", "--set", "quality=0.1", "--json"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto printed = parsedJson (result.out)["assist"]["positions"];

    // The application, from the knobs the command line starts from (its first
    // preset, with the QUALITY given).
    const test::DiagnosticCapture quiet;
    const SavedMasteringParameters restore;
    // The first preset's values with QUALITY at 0.1, the knobs the command line begins from with
    // --set quality=0.1.
    storeMasteringParameters ({0.5f, 0.73f, 0.4f, 0.5f, 0.67f, 0.5f, 0.3f, 0.1f, 0.85f, 0.5f});
    Processor processor;
    processor.setOutputSettings (OutputSettings()); // the command line's defaults
    processor.loadFile (input);
    processor.loadReference (reference);
    // The reference is loaded in the background and must be ready before startAssist.
    processor.waitForReference();
    ASSERT_TRUE (processor.startAssist()) << processor.getAssistRefusal();
    // The outcome is taken only after the processor is idle, once the search has finished.
    processor.waitUntilIdle();
    const auto chosen = processor.takeAssistOutcome();
    ASSERT_TRUE (chosen.has_value()) << processor.getLastJobError();

    int compared = 0;
    for (int knob = 0; knob < numMasteringParameters; ++knob)
    {
        const auto key = parameterKeys[(size_t) knob];
        // Knobs ASSIST does not choose, such as QUALITY, are absent from the printed positions and
        // are skipped. Seven must be compared.
        if (!printed.hasProperty (key))
            continue;
        // Nine significant digits read back to the same float.
        EXPECT_EQ ((float) (double) printed[key], chosen->positions[(size_t) knob]) << key;
        ++compared;
    }
    EXPECT_EQ (compared, 7);
}

// Knobs fixed with --set are left out of ASSIST's positions, while compression is still chosen.
// Without a reference, the tone knobs stay at the neutral 0.5.
TEST_F (TarnwellMaster, AKnobGivenWithSetKeepsItsPositionUnderAssist)
{
    const auto input = source ("mix.wav", test::makeTestSignal (2, 2 * 44100, 44100.0), 44100.0);
    const auto result =
        run ({input.getFullPathName(), work.file ("out.wav").getFullPathName(), "--assist", "--target",
              "streaming", "--set", "loudness=0.3", "--set", "lowCut=0.125", "--json"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto report = parsedJson (result.out);
    const auto& positions = report["assist"]["positions"];
    EXPECT_FALSE (positions.hasProperty ("loudness"));
    EXPECT_FALSE (positions.hasProperty ("lowCut"));
    EXPECT_TRUE (positions.hasProperty ("compression"));
    // Without a reference the tone knobs stay neutral.
    EXPECT_EQ ((double) positions["lowGain"], 0.5);
    EXPECT_EQ ((double) positions["brightness"], 0.5);
}

} // namespace tarnwell

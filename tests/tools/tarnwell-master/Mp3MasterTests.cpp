// tarnwell-master making MP3 masters: what it refuses before any work, what
// --json says of the decoded file, and a master that decodes to the source's
// length.
#include "audiofiles/EncodedMaster.h"
#include "outputstage/SampleRateConverter.h"
#include "support/CommandLineTools.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell
{
namespace
{
    // Result of one run of the program. exitStatus stays -1 when the child cannot be started or
    // does not end within the wait, so any status assertion then fails. out is the piped standard
    // output, and err is read back from a file.
    struct ProgramRun
    {
        int exitStatus = -1;
        juce::String out;
        juce::String err;
    };

    // Lists every file and folder under folder, recursively, as paths relative to it, sorted
    // case-sensitively. The sort makes two listings comparable regardless of the order the
    // directory iterator returns them. Tests compare a listing taken before and after a run to
    // prove that nothing was written.
    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }

    /** A loud, busy stereo mix: sawtooths and noise, clipped, for the seconds given. */
    juce::AudioBuffer<float> loudMix (int channels, double rate, double seconds)
    {
        // The length is seconds times rate, plus 31 samples. For example, 2.0 s at 44100 Hz gives
        // 88231 samples. The JSON test calls loudMix again only to learn this length, so the two
        // calls must stay identical.
        juce::AudioBuffer<float> audio (channels, (int) (seconds * rate) + 31);
        // The fixed seed gives the same noise on every call, so a source written twice from the
        // same arguments holds the same samples.
        juce::Random random (7);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / rate;
            // fmod takes the fractional phase of a 110 Hz cycle, from 0 up to 1, and the scaling
            // maps it to -1 up to 1. For example, t = 0.0025 gives phase 0.275 and a saw value of
            // -0.45.
            const double saw = 2.0 * std::fmod (110.0 * t, 1.0) - 1.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                // Each channel's second sawtooth is 1 Hz higher than the one before it (165, 166,
                // 167 Hz), so no two channels are identical.
                const double other = 2.0 * std::fmod ((165.0 + ch) * t, 1.0) - 1.0;
                const double noise = 0.2 * (random.nextDouble() * 2.0 - 1.0);
                // The weights sum to 1.4 at most (0.7 + 0.5 + 0.2), so jlimit clips peaks to ±1.
                // This is the clipping the doc comment describes.
                audio.setSample (ch, i, (float) juce::jlimit (-1.0, 1.0, 0.7 * saw + 0.5 * other + noise));
            }
        }
        return audio;
    }
} // namespace

// Three separate folders: home becomes HOME, work holds sources and outputs whose listing the
// tests compare, and captures holds the stderr file so that it never shows up in a listing of
// work.
class TarnwellMasterMp3 : public ::testing::Test
{
protected:
    test::TemporaryFolder home;
    test::TemporaryFolder work;
    test::TemporaryFolder captures;

    // Writes loudMix into work as a 24-bit file and returns it. A second call with the same name
    // overwrites the first.
    juce::File source (const juce::String& name, int channels, double rate, double seconds = 2.0)
    {
        const auto file = work.file (name);
        test::writeAudioFile (file, loudMix (channels, rate, seconds), rate, 24);
        return file;
    }

    /** Runs the program with HOME in its own folder, standard output and error apart;
        variables (NAME=VALUE) join its environment. */
    ProgramRun run (const juce::StringArray& arguments, const juce::StringArray& variables = {})
    {
        // The stderr file lives in captures rather than work, so the "nothing written" check on
        // work does not see it.
        const auto err = captures.file ("stderr");
        // env sets HOME and passes the stderr path as a variable. The sh line then execs the
        // program, which arrives as $0, with its arguments as "$@", redirecting stderr to that
        // path. Paths containing spaces therefore reach the program intact.
        juce::StringArray command{"env", "HOME=" + home.get().getFullPathName(),
                                  "TARNWELL_TEST_STDERR=" + err.getFullPathName()};
        // Extra NAME=VALUE pairs go before "sh", so env treats them as assignments rather than as
        // the command.
        command.addArray (variables);
        command.addArray (
            {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$TARNWELL_TEST_STDERR\"", TARNWELL_MASTER_PATH});
        command.addArray (arguments);

        juce::ChildProcess child;
        ProgramRun result;
        // Only standard output is piped; stderr reaches the file through the shell redirect. If
        // start fails, the default ProgramRun comes back with status -1 and empty text.
        if (!child.start (command, juce::ChildProcess::wantStdOut))
            return result;
        result.out = child.readAllProcessOutput();
        // Waits at most 120 seconds. On a timeout the status stays -1, but stderr is still read.
        if (child.waitForProcessToFinish (120'000))
            result.exitStatus = (int) child.getExitCode();
        // Read after the process has ended, so the file holds everything the program wrote.
        result.err = err.loadFileAsString();
        return result;
    }

    std::unique_ptr<juce::AudioFormatReader> decode (const juce::File& file)
    {
        // The tests treat nullptr as "this file does not decode".
        return EncodedMaster::createReader (file);
    }
};

TEST_F (TarnwellMasterMp3, RefusesWhatMp3CannotBeBeforeAnyWorkAndWritesNothing)
{
    const auto stereo = source ("stereo.wav", 2, 44100.0).getFullPathName();
    const auto threeChannels = source ("three.wav", 3, 44100.0).getFullPathName();
    const auto low = source ("low.wav", 2, 22050.0).getFullPathName();
    // These are only paths; a case passes only if no run creates them.
    const auto out = work.file ("out.mp3").getFullPathName();
    const auto wav = work.file ("out.wav").getFullPathName();
    const auto folder = work.file ("masters").getFullPathName();

    // says is a substring that the single stderr line must contain. variables defaults to empty
    // and is set only for the memory-budget case.
    struct Case
    {
        juce::StringArray arguments;
        juce::String says;
        juce::StringArray variables = {};
    };
    // At 22.05 kHz the default 320 kbit/s is already refused, with no --bitrate given. In the
    // set-form case, the refusal names the derived output path (folder + "/three.master.mp3") and
    // the default CBR 320 encoding, yet the masters folder must still not be created.
    const Case cases[] = {
        {{threeChannels, out}, "MP3 files hold one or two channels; this master has 3"},
        {{low, out}, "MP3 at 22.05 kHz holds 8 to 160 kbit/s, not 320"},
        {{low, out, "--bitrate", "192"}, "MP3 at 22.05 kHz holds 8 to 160 kbit/s, not 192"},
        {{stereo, out, "--bitrate", "144"}, "MP3 has no bitrate of 144 kbit/s; at 44.1 kHz"},
        {{stereo, out, "--bitrate", "112"}, "--bitrate is an MP3 bitrate in kbit/s"},
        {{stereo, out, "--bitrate", "150"}, "--bitrate is an MP3 bitrate in kbit/s"},
        {{stereo, out, "--bitrate", "384"}, "--bitrate is an MP3 bitrate in kbit/s"},
        {{stereo, out, "--bitrate", "fast"}, "--bitrate is an MP3 bitrate in kbit/s"},
        {{stereo, out, "--vbr", "5"}, "--vbr is an MP3 quality from 0 (the highest) to 4"},
        {{stereo, out, "--vbr", "-1"}, "--vbr is an MP3 quality"},
        {{stereo, out, "--vbr", "2", "--bitrate", "256"}, "give one, a constant bitrate or a variable one"},
        {{stereo, out, "--rate", "96000"}, "MP3 cannot hold --rate 96000"},
        {{stereo, out, "--rate", "88200"}, "MP3 cannot hold --rate 88200"},
        {{stereo, wav, "--bitrate", "320"}, "--bitrate is for MP3 output; WAV is not encoded"},
        {{stereo, wav, "--format", "flac", "--vbr", "0"}, "--vbr is for MP3 output; FLAC is not encoded"},
        {{stereo, out, "--bits", "16"}, "--bits is for WAV, AIFF and FLAC"},
        {{stereo, out, "--dither", "on"}, "--dither is for WAV, AIFF and FLAC"},
        {{"--output-dir", folder, "--format", "mp3", "--album", "--target", "-14", stereo, low},
         "--album does not make MP3 masters yet"},
        {{"--output-dir", folder, "--format", "mp3", stereo, threeChannels},
         "three.wav\": cannot write OUTPUT \"" + folder +
             "/three.master.mp3\" as CBR 320 kbit/s: MP3 files hold "
             "one or two channels"},
        {{stereo, out},
         "a track too long to master in memory is not made as MP3 yet",
         {"TARNWELL_MEMORY_BUDGET_MB=1"}},
    };

    // A single snapshot taken before the loop, so every case is checked against the untouched work
    // folder.
    const auto before = filesIn (work.get());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = run (c.arguments, c.variables);
        // Each refusal exits with status 2 and prints nothing on standard output.
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.out, "");
        // trimEnd drops the trailing newline, so one message counts as exactly one line. Because
        // this is an ASSERT inside the loop, a failure ends the whole test, not just this case.
        const auto lines = juce::StringArray::fromLines (result.err.trimEnd());
        ASSERT_EQ (lines.size(), 1) << result.err;
        EXPECT_TRUE (lines[0].startsWith ("tarnwell-master: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.says)) << lines[0];
        EXPECT_EQ (filesIn (work.get()), before) << "nothing written";
    }
}

TEST_F (TarnwellMasterMp3, JsonGivesTheDecodedFileAndTheMasterDecodesToTheSourcesLength)
{
    // rate is the source's sample rate, encoding is the expected text of the "encoding" field, and
    // madeAt is the sample rate the master must have.
    struct Case
    {
        double rate;
        juce::StringArray options;
        const char* encoding;
        double madeAt;
    };
    // The 96 kHz case is written as MP3 at 48000 Hz, and its output name ends in .bin, so the
    // format can only come from --format.
    const Case cases[] = {
        {44100.0, {}, "CBR 320 kbit/s", 44100.0},
        {48000.0, {"--bitrate", "128"}, "CBR 128 kbit/s", 48000.0},
        {44100.0, {"--vbr", "4", "--target", "-14"}, "VBR V4", 44100.0},
        {96000.0, {"--format", "mp3"}, "CBR 320 kbit/s", 48000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.encoding) + " from " + juce::String (c.rate));
        // Every case rewrites mix.wav at its own rate, so the final listing stays at two files.
        const auto input = source ("mix.wav", 2, c.rate, 3.0);
        const auto output = work.file (c.options.contains ("--format") ? "master.bin" : "master.mp3");
        juce::StringArray arguments{input.getFullPathName(), output.getFullPathName(), "--json", "--quiet"};
        arguments.addArray (c.options);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        // With --quiet and no problem, the program writes nothing at all to stderr.
        EXPECT_EQ (result.err, "");

        const auto json = juce::JSON::parse (result.out);
        const auto& encoded = json["encoded"];
        ASSERT_TRUE (encoded.isObject()) << result.out;
        EXPECT_EQ (encoded["format"].toString(), "mp3");
        EXPECT_EQ (encoded["encoding"].toString(), c.encoding);
        // With the default ceiling of -1 dBTP, the decoded file must hold it with no excess, after
        // one to three rounds.
        EXPECT_TRUE ((bool) encoded["ceilingHeld"]);
        EXPECT_EQ ((double) encoded["overCeilingDb"], 0.0);
        EXPECT_LE ((double) encoded["decodedTruePeakDbtp"], -1.0);
        EXPECT_GE ((int) encoded["rounds"], 1);
        EXPECT_LE ((int) encoded["rounds"], 3);
        EXPECT_TRUE (encoded["encodingHeadroomDb"].isDouble());
        EXPECT_LE ((double) encoded["stageCeilingDbtp"], -1.0);
        // The result is the decoded file: its loudness, and its true peak on
        // libebur128's meter, which reads no higher than ours.
        EXPECT_NEAR ((double) json["result"]["integratedLufs"], (double) encoded["decodedLufs"], 0.01);
        EXPECT_LE ((double) json["result"]["truePeakDbtp"], (double) encoded["decodedTruePeakDbtp"] + 0.01);
        // The ceiling is reported as -1.0 even though none was given: it is the default.
        EXPECT_EQ ((double) json["output"]["ceilingDbtp"], -1.0);
        EXPECT_EQ ((double) json["output"]["sampleRate"], c.madeAt);
        // achievedLufs is compared with the decoded loudness, exactly, only when a target was
        // asked for.
        if (c.options.contains ("--target"))
        {
            EXPECT_EQ ((double) json["output"]["achievedLufs"], (double) encoded["decodedLufs"]);
        }

        const auto reader = decode (output);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.madeAt);
        // loudMix is rebuilt only to get its length. For example, 3.0 s at 96000 Hz gives 288031
        // samples, which convertedLength maps to the 48000 Hz length the decoded master must have.
        const auto sourceLength = loudMix (2, c.rate, 3.0).getNumSamples();
        EXPECT_EQ (reader->lengthInSamples,
                   SampleRateConverter::convertedLength (sourceLength, c.rate, c.madeAt))
            << "gapless: the source's duration";
        // Exactly the output and the source may be present, in this sorted order, so no temporary
        // file may be left behind.
        EXPECT_EQ (filesIn (work.get()), juce::StringArray (output.getFileName(), "mix.wav"));
        // Deleted so that the next case's listing holds only its own output.
        output.deleteFile();
    }
}

TEST_F (TarnwellMasterMp3, AMasterWhoseCeilingTheRoundsCannotHoldIsWrittenWithAWarningAndTheExcess)
{
    // One round on a loud mix at 128 kbit/s: the encoding's overshoot stays in the file.
    const auto input = source ("mix.wav", 2, 44100.0);
    // TARNWELL_ENCODING_ROUNDS=1 allows one round only, which at 128 kbit/s leaves overshoot that
    // a further round could have removed.
    const auto output = work.file ("master.mp3");

    const auto result =
        run ({input.getFullPathName(), output.getFullPathName(), "--json", "--quiet", "--bitrate", "128"},
             {"TARNWELL_ENCODING_ROUNDS=1"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto json = juce::JSON::parse (result.out);
    const auto& encoded = json["encoded"];
    EXPECT_FALSE ((bool) encoded["ceilingHeld"]) << result.out;
    EXPECT_EQ ((int) encoded["rounds"], 1);
    // The excess is the decoded true peak minus the -1 dBTP ceiling. For example, a decoded peak
    // of -0.6 dBTP gives 0.4 dB. The 0.011 tolerance allows for rounding to two decimals.
    const double over = encoded["overCeilingDb"];
    EXPECT_GT (over, 0.0);
    EXPECT_NEAR (over, (double) encoded["decodedTruePeakDbtp"] + 1.0, 0.011);

    // The warning prints the excess with two decimals, so 0.4 appears as "0.40". It names the
    // output by file name, not by full path.
    const auto warning = "tarnwell-master: warning: OUTPUT \"master.mp3\" decodes " + juce::String (over, 2) +
                         " dB over the ceiling of -1.0 dBTP";
    EXPECT_TRUE (result.err.startsWith (warning)) << result.err;
    EXPECT_TRUE (result.err.contains ("after 1 round of encoding: the ceiling was not held")) << result.err;
    // The same warning also appears as the first entry of the JSON warnings array.
    ASSERT_TRUE (json["warnings"].isArray());
    EXPECT_TRUE (json["warnings"][0].toString().contains ("the ceiling was not held"));
    EXPECT_NE (decode (output), nullptr) << "written all the same";
}

TEST_F (TarnwellMasterMp3, AReportTableShowsTheDecodedFileAndARecipeIsNotClaimed)
{
    const auto input = source ("mix.wav", 2, 44100.0);
    const auto output = work.file ("master.mp3");
    const auto result = run ({input.getFullPathName(), output.getFullPathName(), "--report", "--quiet"});
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // The report rows are matched as substrings; the Encoding row includes its padding to the
    // value column.
    for (const auto* row : {"Encoding             MP3 CBR 320 kbit/s", "Decoded true peak",
                            "ceiling held after", "Decoded loudness", "Encoding headroom"})
        EXPECT_TRUE (result.out.contains (row)) << row << "\n" << result.out;

    // Without a ceiling there is nothing to hold, and one round.
    const auto unbounded =
        run ({input.getFullPathName(), output.getFullPathName(), "--json", "--quiet", "--ceiling", "off"});
    ASSERT_EQ (unbounded.exitStatus, 0) << unbounded.err;
    const auto encoded = juce::JSON::parse (unbounded.out)["encoded"];
    // isVoid means the key is absent: with no ceiling there is no held-or-not to report.
    EXPECT_TRUE (encoded["ceilingHeld"].isVoid()) << unbounded.out;
    EXPECT_EQ ((int) encoded["rounds"], 1);
    EXPECT_EQ (unbounded.err, "");

    const auto recipe = run ({"--recipe", output.getFullPathName()});
    // Reading an MP3 for a recipe exits with status 1, not the status 2 used for refused options.
    EXPECT_EQ (recipe.exitStatus, 1);
    EXPECT_TRUE (
        recipe.err.contains ("carries no recipe: MP3 files, Tarnwell's MP3 masters included, carry none yet"))
        << recipe.err;
}

TEST_F (TarnwellMasterMp3, TheSetFormWritesEachMasterAsMp3)
{
    const auto first = source ("first.wav", 2, 44100.0);
    // The set mixes a stereo 44.1 kHz source with a mono 48 kHz one, so each master is made with
    // its own layout and rate.
    const auto second = source ("second.wav", 1, 48000.0);
    const auto folder = work.file ("masters");
    const auto result = run ({"--output-dir", folder.getFullPathName(), "--format", "mp3", "--vbr", "0",
                              "--quiet", first.getFullPathName(), second.getFullPathName()});
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // Each output is named after its source's stem plus ".master.mp3", and nothing else appears in
    // the folder.
    EXPECT_EQ (filesIn (folder), juce::StringArray ({"first.master.mp3", "second.master.mp3"}));
    for (const auto* name : {"first.master.mp3", "second.master.mp3"})
        EXPECT_NE (decode (folder.getChildFile (name)), nullptr) << name;
}

} // namespace tarnwell

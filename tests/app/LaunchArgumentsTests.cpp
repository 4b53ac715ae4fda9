/*
 * Tests LaunchArguments, which turns command-line arguments and a working folder into an optional
 * file to open, version and help flags, an error text and a usage text. The cases show relative
 * paths resolved against the working folder, file URLs decoded, only the first of several files
 * taken, and -- ending option parsing.
 */
#include "app/LaunchArguments.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (LaunchArguments, NamesTheFileToOpenRelativeToTheWorkingFolder)
{
    const juce::File working ("/home/user/music");
    struct Case
    {
        juce::StringArray arguments;
        std::optional<juce::File> file;
    };
    // The first case gives no file for no arguments; the last shows that after -- a name starting
    // with a dash is read as a file.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"song.wav"}, juce::File ("/home/user/music/song.wav")},
        {{"../mixes/song.mp3"}, juce::File ("/home/user/mixes/song.mp3")},
        {{"/data/a b.aiff"}, juce::File ("/data/a b.aiff")},
        {{"file:///data/a%20b.flac"}, juce::File ("/data/a b.flac")},
        {{"first.wav", "second.wav"}, juce::File ("/home/user/music/first.wav")},
        {{"--", "-dash.wav"}, juce::File ("/home/user/music/-dash.wav")},
    };

    for (const auto& c : cases)
    {
        const LaunchArguments arguments (c.arguments, working);
        EXPECT_EQ (arguments.fileToOpen, c.file) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (arguments.error.isEmpty());
        EXPECT_FALSE (arguments.wantsVersion || arguments.wantsHelp);
    }
}

TEST (LaunchArguments, AnswersVersionAndHelpAndRefusesUnknownOptions)
{
    const juce::File working ("/tmp");
    EXPECT_TRUE (LaunchArguments ({"--version"}, working).wantsVersion);
    EXPECT_TRUE (LaunchArguments ({"--help"}, working).wantsHelp);
    EXPECT_TRUE (LaunchArguments ({"-h"}, working).wantsHelp);
    // After -- the text --version is a file name, not the option.
    EXPECT_FALSE (LaunchArguments ({"--", "--version"}, working).wantsVersion);

    // An unknown option sets the error even when a file follows it.
    const LaunchArguments unknown ({"--open", "song.wav"}, working);
    EXPECT_EQ (unknown.error, "unknown option --open (see --help)");
    EXPECT_TRUE (LaunchArguments::usage().startsWith ("Usage: Tarnwell [FILE]"));
}

} // namespace tarnwell

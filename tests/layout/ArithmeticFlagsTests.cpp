// The mastering chain and the output stage promise the same bits on every
// machine, which needs every multiply and add rounded on its own. On x86-64
// the compiler fuses nothing without being asked, so losing the flags that
// forbid it changes no byte here and no other test would notice: this one
// reads the build's compile commands and holds every file that compiles or
// includes audio code to them.

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tarnwell
{
namespace
{
    namespace fs = std::filesystem;

    /** The folders of src/ whose code computes audio. */
    const std::set<std::string> audioFolders{"passes",   "outputstage", "audiofiles", "chain",
                                             "analysis", "assist",      "engine"};

    struct CompileCommand
    {
        fs::path file;
        std::string command;
    };

    std::vector<CompileCommand> readCompileCommands (const fs::path& database)
    {
        std::vector<CompileCommand> commands;
        const auto json = juce::JSON::parse (juce::File (database.string()));
        if (const auto* entries = json.getArray())
            for (const auto& entry : *entries)
            {
                auto command = entry["command"].toString();
                if (const auto* arguments = entry["arguments"].getArray())
                    for (const auto& argument : *arguments)
                        command << " " << argument.toString();
                commands.push_back ({entry["file"].toString().toStdString(), command.toStdString()});
            }
        return commands;
    }

    /** Whether the file, or a header of ours it includes, is in an audio folder. */
    bool reachesAudioCode (const fs::path& file, const fs::path& sourceRoot, std::set<fs::path>& seen)
    {
        const auto inTree = fs::relative (file, sourceRoot);
        if (!seen.insert (file).second || inTree.empty() || *inTree.begin() == "..")
            return false; // JUCE's and the system's headers are not ours to hold
        auto part = inTree.begin();
        if (*part == "src" && ++part != inTree.end() && audioFolders.count (part->string()) != 0)
            return true;

        static const std::regex includeLine{R"re(^\s*#\s*include\s*"([^"]+)")re"};
        std::ifstream stream (file);
        for (std::string text; std::getline (stream, text);)
        {
            std::smatch match;
            if (!std::regex_search (text, match, includeLine))
                continue;
            for (const auto& base : {file.parent_path(), sourceRoot / "src", sourceRoot / "tests"})
                if (const auto header = base / match[1].str(); fs::is_regular_file (header))
                {
                    if (reachesAudioCode (fs::canonical (header), sourceRoot, seen))
                        return true;
                    break;
                }
        }
        return false;
    }

    /** Why the command may round differently from the reference, if it may. */
    std::string missingFlags (const std::string& command)
    {
        const auto has = [&command] (const std::string& flag)
        { return std::regex_search (command, std::regex ("(^|\\s)" + flag + "(\\s|$)")); };

        std::string missing;
        for (const auto* flag : {"-ffp-contract=off", "-fno-fast-math"})
            if (!has (flag))
                missing += std::string (" lacks ") + flag;
        for (const auto* flag : {"-ffast-math", "-Ofast", "-ffp-contract=fast", "-ffp-contract=on"})
            if (has (flag))
                missing += std::string (" has ") + flag;
        return missing;
    }

    /** One line per compile command that reaches audio code without the flags. */
    std::vector<std::string> findLooseCommands (const std::vector<CompileCommand>& commands,
                                                const fs::path& sourceRoot, int& audioFilesChecked)
    {
        std::vector<std::string> loose;
        audioFilesChecked = 0;
        for (const auto& [file, command] : commands)
        {
            std::set<fs::path> seen;
            if (!fs::is_regular_file (file) || !reachesAudioCode (fs::canonical (file), sourceRoot, seen))
                continue;
            ++audioFilesChecked;
            if (const auto missing = missingFlags (command); !missing.empty())
                loose.push_back (fs::relative (file, sourceRoot).string() + ":" + missing);
        }
        return loose;
    }

    TEST (ArithmeticFlags, EveryFileThatCompilesOrIncludesAudioCodeRoundsEachOperation)
    {
        const fs::path database = fs::path (TARNWELL_BINARY_DIR) / "compile_commands.json";
        ASSERT_TRUE (fs::is_regular_file (database)) << database;

        int audioFilesChecked = 0;
        for (const auto& line : findLooseCommands (readCompileCommands (database),
                                                   fs::canonical (TARNWELL_SOURCE_DIR), audioFilesChecked))
            ADD_FAILURE() << line;

        // The audio folders alone hold more than 60 sources; the tests and the tool add more.
        EXPECT_GT (audioFilesChecked, 100);
    }

    TEST (ArithmeticFlags, TheCheckFindsAFileWithoutTheFlagsAndLeavesTheRestAlone)
    {
        const test::TemporaryFolder folder;
        const fs::path root = fs::canonical (folder.get().getFullPathName().toStdString());
        const auto write = [&root] (const std::string& file, const std::string& text)
        {
            fs::create_directories ((root / file).parent_path());
            std::ofstream (root / file) << text << "\n";
            return root / file;
        };
        write ("src/chain/Filter.h", "#pragma once");
        write ("tests/support/Helper.h", "#include \"chain/Filter.h\"");
        const std::string exact = "c++ -O2 -ffp-contract=off -fno-fast-math -c";

        struct Case
        {
            std::string file, text, command;
            bool loose;
        };
        const std::vector<Case> cases{
            {"src/chain/Filter.cpp", "", exact, false},
            {"src/chain/Filter.cpp", "", "c++ -O2 -fno-fast-math -c", true},
            {"src/engine/Job.cpp", "", "c++ -O2 -ffp-contract=off -c", true},
            {"src/engine/Job.cpp", "", exact + " -ffast-math", true},
            {"src/scenes/Scene.cpp", "#include \"chain/Filter.h\"", "c++ -O2 -c", true},
            {"tests/chain/FilterTests.cpp", "#include \"support/Helper.h\"", "c++ -O2 -c", true},
            {"tests/chain/FilterTests.cpp", "#include \"support/Helper.h\"", exact, false},
            {"src/controls/Knob.cpp", "#include \"common/Colours.h\"", "c++ -O2 -c", false},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.file + " " + testCase.command);
            int audioFilesChecked = 0;
            const auto loose = findLooseCommands ({{write (testCase.file, testCase.text), testCase.command}},
                                                  root, audioFilesChecked);
            EXPECT_EQ (loose.size(), testCase.loose ? 1u : 0u);
        }
    }

} // namespace
} // namespace tarnwell

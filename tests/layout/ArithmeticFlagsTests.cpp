// The mastering chain and the output stage promise the same bits on every
// machine, which needs every multiply and add rounded on its own. On x86-64
// the compiler fuses nothing without being asked, so losing the flags that
// forbid it changes no byte here and no other test would notice: this one
// reads the build's compile commands and holds every file that compiles or
// includes audio code to them, and every precompiled header to the arithmetic
// flags of the files that use it (the header's inline code is compiled as the
// header was).

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
                                             "analysis", "matching",    "assist",     "engine"};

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

    const std::vector<std::string> exactFlags{"-ffp-contract=off", "-fno-fast-math"};
    const std::vector<std::string> looseFlags{"-ffast-math", "-Ofast", "-ffp-contract=fast",
                                              "-ffp-contract=on"};

    bool hasFlag (const std::string& command, const std::string& flag)
    {
        return std::regex_search (command, std::regex ("(^|\\s)" + flag + "(\\s|$)"));
    }

    /** Why the command may round differently from the reference, if it may. */
    std::string missingFlags (const std::string& command)
    {
        std::string missing;
        for (const auto& flag : exactFlags)
            if (!hasFlag (command, flag))
                missing += " lacks " + flag;
        for (const auto& flag : looseFlags)
            if (hasFlag (command, flag))
                missing += " has " + flag;
        return missing;
    }

    /** How the precompiled header's command differs from its user's in the
        arithmetic flags, if it does. */
    std::string headerFlagsDiffer (const std::string& userCommand, const std::string& headerCommand)
    {
        std::string differences;
        for (const auto* flags : {&exactFlags, &looseFlags})
            for (const auto& flag : *flags)
                if (hasFlag (userCommand, flag) != hasFlag (headerCommand, flag))
                    differences += (hasFlag (headerCommand, flag) ? " has " : " lacks ") + flag;
        return differences;
    }

    /** The header the command includes first of all (-include; a precompiled
        header is used that way), if any. */
    std::optional<fs::path> forcedInclude (const std::string& command)
    {
        static const std::regex option{R"re((^|\s)-include\s+(\S+))re"};
        if (std::smatch match; std::regex_search (command, match, option))
            return fs::path (match[2].str());
        return std::nullopt;
    }

    struct Findings
    {
        std::vector<std::string> loose;
        int audioFilesChecked = 0;
        int headerUsesChecked = 0;
    };

    /** One line per compile command that reaches audio code without the flags,
        and per use of a precompiled header whose own command (that of the
        header's .cxx, as CMake names it) differs from its user's arithmetic. */
    Findings findLooseCommands (const std::vector<CompileCommand>& commands, const fs::path& sourceRoot)
    {
        std::map<fs::path, std::string> commandOf;
        for (const auto& [file, command] : commands)
            commandOf[file] = command;

        Findings findings;
        for (const auto& [file, command] : commands)
        {
            const auto name = fs::relative (file, sourceRoot).string();
            if (const auto header = forcedInclude (command))
            {
                const auto headerSource = fs::path (header->string() + ".cxx");
                const auto own = commandOf.find (headerSource);
                if (own != commandOf.end() && file != headerSource)
                {
                    ++findings.headerUsesChecked;
                    if (const auto differ = headerFlagsDiffer (command, own->second); !differ.empty())
                        findings.loose.push_back (name + ": its precompiled header " +
                                                  fs::relative (headerSource, sourceRoot).string() + differ);
                }
            }

            std::set<fs::path> seen;
            if (!fs::is_regular_file (file) || !reachesAudioCode (fs::canonical (file), sourceRoot, seen))
                continue;
            ++findings.audioFilesChecked;
            if (const auto missing = missingFlags (command); !missing.empty())
                findings.loose.push_back (name + ":" + missing);
        }
        return findings;
    }

    TEST (ArithmeticFlags, EveryFileThatCompilesOrIncludesAudioCodeRoundsEachOperation)
    {
        const fs::path database = fs::path (TARNWELL_BINARY_DIR) / "compile_commands.json";
        ASSERT_TRUE (fs::is_regular_file (database)) << database;

        const auto findings =
            findLooseCommands (readCompileCommands (database), fs::canonical (TARNWELL_SOURCE_DIR));
        for (const auto& line : findings.loose)
            ADD_FAILURE() << line;

        // The audio folders alone hold more than 60 sources; the tests and the tool add more.
        EXPECT_GT (findings.audioFilesChecked, 100);
        // Nearly every one of them takes a precompiled header.
        EXPECT_GT (findings.headerUsesChecked, 100);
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
            const auto findings =
                findLooseCommands ({{write (testCase.file, testCase.text), testCase.command}}, root);
            EXPECT_EQ (findings.loose.size(), testCase.loose ? 1u : 0u);
        }
    }

    TEST (ArithmeticFlags, TheCheckFindsAPrecompiledHeaderMadeWithOtherArithmeticThanItsUser)
    {
        const test::TemporaryFolder folder;
        const fs::path root = fs::canonical (folder.get().getFullPathName().toStdString());
        const auto header = root / "build/pch/cmake_pch.hxx";
        fs::create_directories (header.parent_path());
        std::ofstream (header) << "#include <vector>\n";
        std::ofstream (root / "build/pch/cmake_pch.hxx.cxx") << "\n";
        fs::create_directories (root / "src/chain");
        std::ofstream (root / "src/chain/Filter.cpp") << "\n";
        fs::create_directories (root / "src/controls");
        std::ofstream (root / "src/controls/Knob.cpp") << "\n";

        const std::string exact = "c++ -O2 -ffp-contract=off -fno-fast-math";
        const std::string plain = "c++ -O2";
        const auto usingHeader = [&header] (const std::string& flags)
        { return flags + " -include " + header.string() + " -c"; };
        const auto makingHeader = [&header] (const std::string& flags)
        { return flags + " -x c++-header -include " + header.string() + " -c"; };

        struct Case
        {
            std::string file, userFlags, headerFlags;
            bool loose;
        };
        const std::vector<Case> cases{
            {"src/chain/Filter.cpp", exact, exact, false},
            {"src/chain/Filter.cpp", exact, plain, true},
            {"src/chain/Filter.cpp", exact, "c++ -O2 -ffp-contract=off", true},
            {"src/chain/Filter.cpp", exact, exact + " -ffast-math", true},
            {"src/controls/Knob.cpp", plain, plain, false},
            {"src/controls/Knob.cpp", plain, exact, true},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.file + ": " + testCase.userFlags + " / " + testCase.headerFlags);
            const auto findings = findLooseCommands (
                {{root / testCase.file, usingHeader (testCase.userFlags)},
                 {root / "build/pch/cmake_pch.hxx.cxx", makingHeader (testCase.headerFlags)}},
                root);
            EXPECT_EQ (findings.headerUsesChecked, 1);
            EXPECT_EQ (findings.loose.size(), testCase.loose ? 1u : 0u);
        }
    }

} // namespace
} // namespace tarnwell

// Every include of one of the project's folders points down the layer table
// (README, Layout). The build's include roots stop most upward includes
// already; this test holds the exact table, including the layers that a
// public header passes on to the targets above it.

#include "support/TestFiles.h"

#include <gtest/gtest.h>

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

    /** Which of the project's folders the code in each folder may include,
        besides its own. The tools are checked as one folder. */
    const std::map<std::string, std::set<std::string>> mayInclude{
        {"common", {}},
        {"presets", {"common"}},
        {"dsp", {"common", "presets"}},
        {"controls", {"common"}},
        {"waveform", {"common"}},
        {"playback", {"common", "dsp", "controls"}},
        {"scenes", {"common", "presets", "dsp", "controls", "waveform", "playback"}},
        {"app", {"common", "presets", "dsp", "controls", "waveform", "playback", "scenes"}},
        {"tools", {"common", "presets", "dsp"}},
    };

    struct Violation
    {
        std::string file;
        int line = 0;
        std::string reason;
    };

    std::string describe (const Violation& violation)
    {
        return violation.file + ":" + std::to_string (violation.line) + ": " + violation.reason;
    }

    bool isProjectFolder (const std::string& name)
    {
        return name != "tools" && mayInclude.count (name) != 0;
    }

    bool isSourceFile (const fs::path& path)
    {
        static const std::set<std::string> extensions{".h", ".hpp", ".cpp", ".c", ".cc", ".inl"};
        return extensions.count (path.extension().string()) != 0;
    }

    /** The reason the include on this line breaks the table, if it does. */
    std::optional<std::string> checkLine (const std::string& folder, const std::string& text)
    {
        static const std::regex includeLine{R"(^\s*#\s*include\s*["<]([^">]+)[">])"};
        std::smatch match;
        if (!std::regex_search (text, match, includeLine))
            return std::nullopt;

        const std::string included = match[1];
        if (included.find ("..") != std::string::npos)
            return folder + " includes \"" + included + "\", which climbs out of its folder";

        const auto slash = included.find ('/');
        if (slash == std::string::npos)
            return std::nullopt;

        const auto target = included.substr (0, slash);
        if (!isProjectFolder (target) || target == folder || mayInclude.at (folder).count (target) != 0)
            return std::nullopt;
        return folder + " may not include \"" + included + "\" (" + folder + " depends on " +
               (mayInclude.at (folder).empty() ? std::string ("nothing of ours") : "lower layers only") + ")";
    }

    void checkFile (const fs::path& file, const fs::path& root, const std::string& folder,
                    std::vector<Violation>& violations)
    {
        std::ifstream stream (file);
        std::string text;
        for (int line = 1; std::getline (stream, text); ++line)
            if (const auto reason = checkLine (folder, text))
                violations.push_back ({fs::relative (file, root).string(), line, *reason});
    }

    void checkFolder (const fs::path& folderPath, const fs::path& root, const std::string& folder,
                      std::vector<Violation>& violations, int& filesChecked)
    {
        for (const auto& entry : fs::recursive_directory_iterator (folderPath))
        {
            if (entry.is_regular_file() && isSourceFile (entry.path()))
            {
                checkFile (entry.path(), root, folder, violations);
                ++filesChecked;
            }
        }
    }

    /** Checks every source file below root/src/<folder> and root/tools. */
    std::vector<Violation> findViolations (const fs::path& root, int& filesChecked)
    {
        std::vector<Violation> violations;
        filesChecked = 0;
        const auto sources = root / "src";
        for (const auto& entry :
             fs::is_directory (sources) ? fs::directory_iterator (sources) : fs::directory_iterator())
        {
            if (!entry.is_directory())
                continue;
            const auto folder = entry.path().filename().string();
            if (!isProjectFolder (folder))
                violations.push_back ({fs::relative (entry.path(), root).string(), 0,
                                       "folder " + folder + " has no place in the layer table"});
            else
                checkFolder (entry.path(), root, folder, violations, filesChecked);
        }
        if (fs::is_directory (root / "tools"))
            checkFolder (root / "tools", root, "tools", violations, filesChecked);
        return violations;
    }

    TEST (LayerIncludes, EveryIncludeInTheSourceTreePointsDownTheLayerTable)
    {
        int filesChecked = 0;
        for (const auto& violation : findViolations (TARNWELL_SOURCE_DIR, filesChecked))
            ADD_FAILURE() << describe (violation);

        // Reading an empty or wrong folder would pass without looking at anything.
        EXPECT_GT (filesChecked, 100);
    }

    /** Checks a tree that holds only file, whose third line is text. */
    std::vector<Violation> violationsInTreeWith (const std::string& file, const std::string& text,
                                                 int& filesChecked)
    {
        const test::TemporaryFolder folder;
        const fs::path root = folder.get().getFullPathName().toStdString();
        fs::create_directories ((root / file).parent_path());
        std::ofstream (root / file) << "#pragma once\n\n" << text << "\n";

        return findViolations (root, filesChecked);
    }

    struct IncludeCase
    {
        std::string file;
        std::string text;
        bool allowed;
    };

    TEST (LayerIncludes, TheCheckFollowsTheTableAndNamesFileAndLine)
    {
        const std::vector<IncludeCase> cases{
            {"src/common/A.h", "#include <juce_core/juce_core.h>", true},
            {"src/common/A.h", "#include \"common/B.h\"", true},
            {"src/common/A.cpp", "#include \"dsp/Processor.h\"", false},
            {"src/presets/A.h", "#include \"common/MasteringParameters.h\"", true},
            {"src/presets/A.h", "#include \"dsp/Processor.h\"", false},
            {"src/dsp/A.cpp", "#include \"presets/PresetLibrary.h\"", true},
            {"src/dsp/A.cpp", "#include \"app/DiagnosticLog.h\"", false},
            {"src/controls/A.h", "#include \"scenes/MainScene.h\"", false},
            {"src/waveform/A.h", "  #  include \"dsp/Processor.h\"", false},
            {"src/waveform/A.h", "#include <playback/PlayerComponent.h>", false},
            {"src/playback/A.h", "#include \"controls/TWButton.h\"", true},
            {"src/playback/A.h", "#include \"dsp/Processor.h\"", true},
            {"src/playback/A.h", "#include \"presets/Preset.h\"", false},
            {"src/playback/A.h", "#include \"waveform/WaveFormView.h\"", false},
            {"src/scenes/sub/A.cpp", "#include \"playback/PlayerComponent.h\"", true},
            {"src/scenes/A.cpp", "#include \"app/MainWindow.h\"", false},
            {"src/scenes/A.cpp", "#include \"../app/MainWindow.h\"", false},
            {"src/app/A.cpp", "#include \"scenes/MainScene.h\"", true},
            {"tools/tarnwell-master/A.cpp", "#include \"dsp/Processor.h\"", true},
            {"tools/tarnwell-master/A.cpp", "#include \"BatchMaster.h\"", true},
            {"tools/tarnwell-master/A.cpp", "#include \"scenes/MainScene.h\"", false},
        };

        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.file + ": " + testCase.text);
            int filesChecked = 0;
            const auto violations = violationsInTreeWith (testCase.file, testCase.text, filesChecked);
            EXPECT_EQ (filesChecked, 1);
            if (testCase.allowed)
            {
                EXPECT_TRUE (violations.empty()) << describe (violations.front());
                continue;
            }
            ASSERT_EQ (violations.size(), 1u);
            EXPECT_EQ (violations.front().file, testCase.file);
            EXPECT_EQ (violations.front().line, 3);
        }
    }

    TEST (LayerIncludes, AFolderOutsideTheTableIsReported)
    {
        int filesChecked = 0;
        const auto violations =
            violationsInTreeWith ("src/widgets/A.h", "#include \"common/DiagnosticLog.h\"", filesChecked);
        ASSERT_EQ (violations.size(), 1u);
        EXPECT_EQ (violations.front().file, "src/widgets");
    }

} // namespace
} // namespace tarnwell

// Every include of one of the project's folders points down the layer table
// (README, Layout). The build's include roots stop most upward includes
// already; this test holds the exact table, including the layers that a
// public header passes on to the targets above it.

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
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
        {"passes", {"common"}},
        {"outputstage", {"common", "passes"}},
        {"audiofiles", {"common", "passes", "outputstage"}},
        {"chain", {"common", "passes"}},
        {"analysis", {"common", "passes", "outputstage"}},
        {"matching", {"common", "passes", "outputstage", "chain", "analysis"}},
        {"assist", {"common", "passes", "outputstage", "chain", "analysis", "matching"}},
        {"engine",
         {"common", "passes", "outputstage", "audiofiles", "chain", "analysis", "matching", "assist"}},
        {"controls", {"common"}},
        {"waveform", {"common"}},
        {"playback", {"common", "passes", "engine", "controls"}},
        {"scenes",
         {"common", "presets", "passes", "outputstage", "audiofiles", "chain", "analysis", "matching",
          "assist", "engine", "controls", "waveform", "playback"}},
        {"app",
         {"common", "presets", "passes", "outputstage", "audiofiles", "chain", "analysis", "matching",
          "assist", "engine", "controls", "waveform", "playback", "scenes"}},
        {"tools",
         {"common", "presets", "passes", "outputstage", "audiofiles", "chain", "analysis", "matching",
          "assist", "engine"}},
    };

    // One broken rule. The file is relative to the checked root, and the line counts from 1, or is
    // 0 when the reason concerns a whole folder rather than a line.
    struct Violation
    {
        std::string file;
        int line = 0;
        std::string reason;
    };

    // Gives "file:line: reason", the shape of a compiler diagnostic.
    std::string describe (const Violation& violation)
    {
        return violation.file + ":" + std::to_string (violation.line) + ": " + violation.reason;
    }

    // "tools" is in the table as an includer only, so an include such as "tools/x.h" is never
    // judged, and a folder named tools under src is reported as having no place in the table.
    bool isProjectFolder (const std::string& name)
    {
        return name != "tools" && mayInclude.count (name) != 0;
    }

    // Files with any other extension are neither read nor counted in filesChecked.
    bool isSourceFile (const fs::path& path)
    {
        static const std::set<std::string> extensions{".h", ".hpp", ".cpp", ".c", ".cc", ".inl"};
        return extensions.count (path.extension().string()) != 0;
    }

    /** The reason the include on this line breaks the table, if it does. */
    std::optional<std::string> checkLine (const std::string& folder, const std::string& text)
    {
        // Takes both quoted and angle-bracket includes, with spaces allowed before and after '#',
        // and captures the path up to the closing mark.
        static const std::regex includeLine{R"(^\s*#\s*include\s*["<]([^">]+)[">])"};
        std::smatch match;
        if (!std::regex_search (text, match, includeLine))
            return std::nullopt;

        const std::string included = match[1];
        // Any ".." anywhere in the path is reported, even when the folder it reaches would be
        // allowed: "../app/MainWindow.h" from scenes fails here rather than by the table.
        if (included.find ("..") != std::string::npos)
            return folder + " includes \"" + included + "\", which climbs out of its folder";

        const auto slash = included.find ('/');
        // With no slash the include is a file beside the includer or a library header such as
        // <cmath>, and the table has nothing to say about it.
        if (slash == std::string::npos)
            return std::nullopt;

        const auto target = included.substr (0, slash);
        // Allowed when the first path part is no project folder (juce_core, say), is the
        // includer's own folder, or is listed for it; chain including "outputstage/OutputStage.h"
        // passes none of these and is reported.
        if (!isProjectFolder (target) || target == folder || mayInclude.at (folder).count (target) != 0)
            return std::nullopt;
        // Only a folder whose list is empty, which in this table is common, gets the "nothing of
        // ours" wording.
        return folder + " may not include \"" + included + "\" (" + folder + " depends on " +
               (mayInclude.at (folder).empty() ? std::string ("nothing of ours") : "lower layers only") + ")";
    }

    // Lines count from 1 and blank lines count too, so the line given is the one an editor shows;
    // every breaking include in the file is reported, not just the first.
    void checkFile (const fs::path& file, const fs::path& root, const std::string& folder,
                    std::vector<Violation>& violations)
    {
        std::ifstream stream (file);
        std::string text;
        for (int line = 1; std::getline (stream, text); ++line)
            if (const auto reason = checkLine (folder, text))
                violations.push_back ({fs::relative (file, root).string(), line, *reason});
    }

    // Recursive, so a file in a subfolder such as src/scenes/sub is judged by its top folder, here
    // scenes.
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
        // A default-constructed directory_iterator is the end iterator, so a tree without src
        // yields no entries instead of throwing.
        for (const auto& entry :
             fs::is_directory (sources) ? fs::directory_iterator (sources) : fs::directory_iterator())
        {
            // Plain files lying directly in src belong to no folder and are not read.
            if (!entry.is_directory())
                continue;
            const auto folder = entry.path().filename().string();
            if (!isProjectFolder (folder))
                violations.push_back ({fs::relative (entry.path(), root).string(), 0,
                                       "folder " + folder + " has no place in the layer table"});
            else
                checkFolder (entry.path(), root, folder, violations, filesChecked);
        }
        // Every file below tools is judged against the tools row, whatever subfolder it sits in.
        if (fs::is_directory (root / "tools"))
            checkFolder (root / "tools", root, "tools", violations, filesChecked);
        return violations;
    }

    /** A class's header and source are one unit: "src/engine/Processor". */
    using Unit = std::string;

    // Drops the extension, so "src/engine/Processor.h" and "src/engine/Processor.cpp" both give
    // "src/engine/Processor".
    Unit unitOf (const fs::path& file, const fs::path& root)
    {
        return fs::relative (file, root).replace_extension().string();
    }

    /** The unit an include line names, if it is one of the tree's own files: a
        project folder's "folder/File.h", or a file beside the includer. */
    std::optional<Unit> includedUnit (const fs::path& file, const fs::path& root, const std::string& text,
                                      const std::set<Unit>& units)
    {
        static const std::regex includeLine{R"re(^\s*#\s*include\s*"([^"]+)")re"};
        std::smatch match;
        if (!std::regex_search (text, match, includeLine))
            return std::nullopt;

        // A path with a folder is taken under root/src, and a bare name beside the includer; from
        // tools/t/B.cpp, "A.h" becomes tools/t/A. Angle-bracket includes do not match this pattern
        // and are never followed.
        const fs::path included = match[1].str();
        const auto candidate =
            included.has_parent_path() ? root / "src" / included : file.parent_path() / included;
        const auto unit = unitOf (candidate, root);
        // An include that names no file of the tree, such as "common/A.h" where src/common holds
        // no A, adds no edge.
        if (units.count (unit) == 0)
            return std::nullopt;
        return unit;
    }

    /** Which units each unit's header and source include. */
    std::map<Unit, std::set<Unit>> includeGraph (const fs::path& root)
    {
        std::vector<fs::path> files;
        for (const auto& top : {root / "src", root / "tools"})
            if (fs::is_directory (top))
                for (const auto& entry : fs::recursive_directory_iterator (top))
                    if (entry.is_regular_file() && isSourceFile (entry.path()))
                        files.push_back (entry.path());

        // All units are gathered before any file is read, so an include can name a unit whose
        // files come later in the listing.
        std::set<Unit> units;
        for (const auto& file : files)
            units.insert (unitOf (file, root));

        std::map<Unit, std::set<Unit>> graph;
        for (const auto& file : files)
        {
            const auto from = unitOf (file, root);
            std::ifstream stream (file);
            // A source including its own header stays inside one unit and makes no edge; only
            // units that include another unit get a key in the graph.
            for (std::string text; std::getline (stream, text);)
                if (const auto to = includedUnit (file, root, text, units); to && *to != from)
                    graph[from].insert (*to);
        }
        return graph;
    }

    /** Every circle of includes between units, each as "A -> B -> A". */
    std::vector<std::string> findCircles (const fs::path& root)
    {
        const auto graph = includeGraph (root);
        // A depth-first search: meeting a unit that is still on the current path closes a circle,
        // and a finished unit is never entered again.
        std::map<Unit, int> state; // 0 unseen, 1 on the current path, 2 done
        std::vector<Unit> path;
        std::vector<std::string> circles;

        std::function<void (const Unit&)> visit = [&] (const Unit& unit)
        {
            state[unit] = 1;
            path.push_back (unit);
            if (const auto edges = graph.find (unit); edges != graph.end())
                for (const auto& next : edges->second)
                {
                    // The circle runs from where next sits on the path to the path's end and back
                    // to next. For chain/A including passes/B, whose source includes passes/C,
                    // which includes chain/A, the path is [A, B, C] and gives "src/chain/A ->
                    // src/passes/B -> src/passes/C -> src/chain/A".
                    if (state[next] == 1)
                    {
                        std::string circle;
                        for (auto it = std::find (path.begin(), path.end(), next); it != path.end(); ++it)
                            circle += *it + " -> ";
                        circles.push_back (circle + next);
                    }
                    else if (state[next] == 0)
                        visit (next);
                }
            // The unit leaves the path only after all its edges are followed, so a circle through
            // it is seen while it is still marked 1.
            path.pop_back();
            state[unit] = 2;
        };

        // The map is walked in sorted order, which fixes where each reported circle starts: with
        // tools/t/A and tools/t/B including each other, the search begins at A and reports "A -> B
        // -> A".
        for (const auto& [unit, edges] : graph)
            if (state[unit] == 0)
                visit (unit);
        return circles;
    }

    TEST (LayerIncludes, EveryIncludeInTheSourceTreePointsDownTheLayerTable)
    {
        int filesChecked = 0;
        // Both src and tools of the real tree are checked.
        for (const auto& violation : findViolations (TARNWELL_SOURCE_DIR, filesChecked))
            ADD_FAILURE() << describe (violation);

        // Reading an empty or wrong folder would pass without looking at anything.
        EXPECT_GT (filesChecked, 100);
    }

    /** Checks a tree that holds only file, whose third line is text. */
    std::vector<Violation> violationsInTreeWith (const std::string& file, const std::string& text,
                                                 int& filesChecked)
    {
        // The tree holds only the one written file, so filesChecked is 1 whenever the check reads
        // it.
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
        // Among the cases, the spaced "  #  include" and the angle-bracket form are judged like a
        // plain quoted include, and "../app/MainWindow.h" is caught by the climbing rule.
        const std::vector<IncludeCase> cases{
            {"src/common/A.h", "#include <juce_core/juce_core.h>", true},
            {"src/common/A.h", "#include \"common/B.h\"", true},
            {"src/common/A.cpp", "#include \"engine/Processor.h\"", false},
            {"src/presets/A.h", "#include \"common/MasteringParameters.h\"", true},
            {"src/presets/A.h", "#include \"engine/Processor.h\"", false},
            {"src/passes/A.h", "#include \"chain/MasteringJob.h\"", false},
            {"src/outputstage/A.cpp", "#include \"passes/ChannelPasses.h\"", true},
            {"src/outputstage/A.cpp", "#include \"audiofiles/AudioFileExport.h\"", false},
            {"src/audiofiles/A.cpp", "#include \"outputstage/Quantiser.h\"", true},
            {"src/audiofiles/A.cpp", "#include \"engine/Processor.h\"", false},
            {"src/chain/A.cpp", "#include \"passes/ChannelPasses.h\"", true},
            {"src/chain/A.cpp", "#include \"outputstage/OutputStage.h\"", false},
            {"src/chain/A.cpp", "#include \"presets/PresetLibrary.h\"", false},
            {"src/engine/A.cpp", "#include \"chain/MasteringJob.h\"", true},
            {"src/engine/A.cpp", "#include \"app/DiagnosticLog.h\"", false},
            {"src/controls/A.h", "#include \"scenes/MainScene.h\"", false},
            {"src/waveform/A.h", "  #  include \"engine/Processor.h\"", false},
            {"src/waveform/A.h", "#include <playback/PlayerComponent.h>", false},
            {"src/playback/A.h", "#include \"controls/TWButton.h\"", true},
            {"src/playback/A.h", "#include \"engine/Processor.h\"", true},
            {"src/playback/A.h", "#include \"chain/MasteringJob.h\"", false},
            {"src/playback/A.h", "#include \"presets/Preset.h\"", false},
            {"src/playback/A.h", "#include \"waveform/WaveFormView.h\"", false},
            {"src/scenes/sub/A.cpp", "#include \"playback/PlayerComponent.h\"", true},
            {"src/scenes/A.cpp", "#include \"app/MainWindow.h\"", false},
            {"src/scenes/A.cpp", "#include \"../app/MainWindow.h\"", false},
            {"src/app/A.cpp", "#include \"scenes/MainScene.h\"", true},
            {"tools/tarnwell-master/A.cpp", "#include \"engine/Processor.h\"", true},
            {"tools/tarnwell-master/A.cpp", "#include \"BatchMaster.h\"", true},
            {"tools/tarnwell-master/A.cpp", "#include \"scenes/MainScene.h\"", false},
        };

        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.file + ": " + testCase.text);
            int filesChecked = 0;
            const auto violations = violationsInTreeWith (testCase.file, testCase.text, filesChecked);
            // Confirms the file was read, so an allowed case cannot pass by looking at nothing.
            EXPECT_EQ (filesChecked, 1);
            if (testCase.allowed)
            {
                // The message is built only when the expectation fails, which is exactly when
                // front() exists.
                EXPECT_TRUE (violations.empty()) << describe (violations.front());
                continue;
            }
            // Stops the case here when the count is wrong, so front() is never read on an empty
            // list.
            ASSERT_EQ (violations.size(), 1u);
            EXPECT_EQ (violations.front().file, testCase.file);
            EXPECT_EQ (violations.front().line, 3);
        }
    }

    TEST (LayerIncludes, AFolderOutsideTheTableIsReported)
    {
        int filesChecked = 0;
        // widgets is in no row of the table, so the folder itself is the one violation and its
        // file is not read.
        const auto violations =
            violationsInTreeWith ("src/widgets/A.h", "#include \"common/DiagnosticLog.h\"", filesChecked);
        ASSERT_EQ (violations.size(), 1u);
        EXPECT_EQ (violations.front().file, "src/widgets");
    }

    TEST (LayerIncludes, NoTwoClassesIncludeEachOther)
    {
        // Each back edge found gives one line, so a circle met from two places may be reported
        // twice.
        for (const auto& circle : findCircles (TARNWELL_SOURCE_DIR))
            ADD_FAILURE() << "include circle: " << circle;
        // An empty graph would find no circle without having looked.
        EXPECT_GT (includeGraph (TARNWELL_SOURCE_DIR).size(), 50u);
    }

    TEST (LayerIncludes, ACircleThroughTheSourcesIsReportedWithItsPath)
    {
        struct CircleCase
        {
            std::map<std::string, std::string> files;
            std::vector<std::string> circles;
        };
        // The third tree has no circle: <A.h> is not followed, and "common/A.h" names no unit of
        // this tree.
        const std::vector<CircleCase> cases{
            {{{"tools/t/A.h", ""},
              {"tools/t/A.cpp", "#include \"A.h\"\n#include \"B.h\""},
              {"tools/t/B.h", ""},
              {"tools/t/B.cpp", "#include \"B.h\"\n#include \"A.h\""}},
             {"tools/t/A -> tools/t/B -> tools/t/A"}},
            {{{"src/chain/A.h", "#include \"passes/B.h\""},
              {"src/passes/B.h", ""},
              {"src/passes/B.cpp", "#include \"passes/C.h\""},
              {"src/passes/C.h", "#include \"chain/A.h\""}},
             {"src/chain/A -> src/passes/B -> src/passes/C -> src/chain/A"}},
            {{{"tools/t/A.cpp", "#include \"B.h\""},
              {"tools/t/B.cpp", "#include \"C.h\"\n#include <A.h>"},
              {"tools/t/C.h", "#include \"common/A.h\""},
              {"tools/t/B.h", ""}},
             {}},
        };

        for (const auto& testCase : cases)
        {
            const test::TemporaryFolder folder;
            const fs::path root = folder.get().getFullPathName().toStdString();
            for (const auto& [file, text] : testCase.files)
            {
                fs::create_directories ((root / file).parent_path());
                // Line numbers play no part in circles, so a single line ahead of text is enough.
                std::ofstream (root / file) << "#pragma once\n" << text << "\n";
            }
            // Names the case by its first file in map order.
            SCOPED_TRACE (testCase.files.begin()->first);
            EXPECT_EQ (findCircles (root), testCase.circles);
        }
    }

} // namespace
} // namespace tarnwell

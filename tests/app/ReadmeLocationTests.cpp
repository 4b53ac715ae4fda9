/*
 * Checks which README ReadmeLocation::find picks for an executable path and a checkout folder laid
 * out inside a temporary root: a copy under share/doc beside the installed prefix comes first,
 * then the checkout's, and an empty File when neither exists. A second test runs the lookup for
 * the test binary itself and expects the checkout's README with the source tree beside it.
 */
#include "app/ReadmeLocation.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (ReadmeLocation, TheInstalledReadmeComesFirstThenTheCheckouts)
{
    const struct
    {
        const char* what;
        const char* executable;
        std::vector<const char*> readmes;
        const char* expected;
    } cases[] = {
        {"installed below a prefix",
         "usr/bin/Tarnwell",
         {"usr/share/doc/tarnwell/README.md", "checkout/README.md"},
         "usr/share/doc/tarnwell/README.md"},
        {"run from the build tree", "checkout/build/Tarnwell", {"checkout/README.md"}, "checkout/README.md"},
        {"installed without its README", "usr/bin/Tarnwell", {"checkout/README.md"}, "checkout/README.md"},
        {"neither there", "usr/bin/Tarnwell", {}, nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TemporaryFolder root;
        for (const auto* readme : c.readmes)
        {
            ASSERT_TRUE (root.file (readme).getParentDirectory().createDirectory());
            ASSERT_TRUE (root.file (readme).replaceWithText ("# Tarnwell\n"));
        }

        // Every path lies under the case's own root, so a case sees only the files it wrote;
        // "usr/bin/Tarnwell" finds "usr/share/doc/tarnwell/README.md".
        const auto found = ReadmeLocation::find (root.file (c.executable), root.file ("checkout"));
        EXPECT_EQ (found, c.expected != nullptr ? root.file (c.expected) : juce::File());
    }
}

TEST (ReadmeLocation, TheTestsFindTheirCheckoutsReadme)
{
    const auto readme = ReadmeLocation::forThisProgram();
    EXPECT_EQ (readme.getFileName(), "README.md");
    EXPECT_TRUE (readme.loadFileAsString().startsWith ("# Tarnwell"));
    EXPECT_TRUE (readme.getSiblingFile ("src").getChildFile ("app/ReadmeLocation.cpp").existsAsFile());
}

} // namespace tarnwell

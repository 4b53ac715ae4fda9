/*
 * Checks that output settings come back from their XML file exactly as saved, that content which
 * cannot be read falls back to the default field by field, and that a write cut short by a file
 * size limit leaves the earlier file and its contents in place. The two helpers start from default
 * settings and change only the ceiling, or only target, dither and rate, so each expected value
 * differs from the default in one known group of fields. Each case gets its own temporary folder,
 * so no case reads a file written by another.
 */
#include "presets/OutputSettingsFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    // The ceiling is optional: nullopt saves and loads as "no ceiling", which is distinct from a
    // ceiling of 0.0.
    OutputSettings withCeiling (std::optional<double> ceiling)
    {
        OutputSettings settings;
        settings.ceilingDbtp = ceiling;
        return settings;
    }

    OutputSettings withTarget (LoudnessTarget target, DitherMode dither, std::optional<int> rate)
    {
        OutputSettings settings;
        settings.target = target;
        settings.dither = dither;
        settings.outputRate = rate;
        return settings;
    }
} // namespace

TEST (OutputSettingsFile, EverySettingComesBackAsSaved)
{
    // The cases cover the default, no ceiling, a zero and a fractional ceiling, every named
    // loudness target, a custom target, each dither mode and several rates.
    const OutputSettings cases[] = {
        OutputSettings(),
        withCeiling (std::nullopt),
        withCeiling (-3.0),
        withCeiling (0.0),
        withCeiling (-0.3),
        withTarget (LoudnessTarget::streaming(), DitherMode::on, 48000),
        withTarget (LoudnessTarget::apple(), DitherMode::off, 96000),
        withTarget (LoudnessTarget::broadcast(), DitherMode::automatic, 44100),
        withTarget (*LoudnessTarget::custom (-18.5), DitherMode::on, 88200),
    };

    for (const auto& settings : cases)
    {
        test::TemporaryFolder folder;
        // The "new/data" folder does not exist yet, so saving has to create it; the file inside is
        // always named settings.xml.
        const OutputSettingsFile file (folder.get().getChildFile ("new/data"));
        SCOPED_TRACE (settings.describeSampleSettings().toStdString());
        ASSERT_TRUE (file.save (settings));
        EXPECT_EQ (file.load(), settings);
        EXPECT_EQ (file.getFile().getFileName(), "settings.xml");
    }
}

TEST (OutputSettingsFile, WhatCannotBeReadFallsBackToTheDefaultAlone)
{
    struct Case
    {
        const char* content;
        OutputSettings expected;
    };
    // A bad field resets only itself: with ceiling "loud" the dither "on" is still read, and with
    // an accepted custom target of -40 only the ceiling "off" survives. A wrong root element,
    // truncated text or a fractional rate gives the plain default.
    const Case cases[] = {
        {"", OutputSettings()},
        {"<TARNWELL_SETTINGS><OUTPUT ceiling=", OutputSettings()},
        {"<OTHER><OUTPUT ceiling=\"off\"/></OTHER>", OutputSettings()},
        {"<TARNWELL_SETTINGS><OUTPUT ceiling=\"-7\" target=\"apple\"/></TARNWELL_SETTINGS>",
         withTarget (LoudnessTarget::apple(), DitherMode::automatic, std::nullopt)},
        {"<TARNWELL_SETTINGS><OUTPUT ceiling=\"loud\" dither=\"on\"/></TARNWELL_SETTINGS>",
         withTarget (LoudnessTarget::off(), DitherMode::on, std::nullopt)},
        {"<TARNWELL_SETTINGS><OUTPUT ceiling=\"off\" target=\"custom\" "
         "customTarget=\"-40\"/></TARNWELL_SETTINGS>",
         withCeiling (std::nullopt)},
        {"<TARNWELL_SETTINGS><OUTPUT target=\"louder\" dither=\"maybe\" rate=\"22050\"/></TARNWELL_SETTINGS>",
         OutputSettings()},
        {"<TARNWELL_SETTINGS><OUTPUT rate=\"48000.5\"/></TARNWELL_SETTINGS>", OutputSettings()},
        // An instruction followed by text inside an element sends JUCE's parser round for ever.
        {"<TARNWELL_SETTINGS><OUTPUT ceiling=\"off\"/>x<?p?>e</TARNWELL_SETTINGS>", OutputSettings()},
    };

    for (const auto& testCase : cases)
    {
        test::TemporaryFolder folder;
        const OutputSettingsFile file (folder.get());
        // Raw text is written straight over the settings file, bypassing save, so that load sees
        // exactly this content.
        ASSERT_TRUE (file.getFile().replaceWithText (testCase.content));
        SCOPED_TRACE (testCase.content);
        EXPECT_EQ (file.load(), testCase.expected);
    }
}

// After a good save, a save under an eight-byte size limit must fail without changing the old
// bytes, and must leave exactly one file in the folder.
TEST (OutputSettingsFile, AFailedWriteKeepsTheOldFileWhole)
{
    test::TemporaryFolder folder;
    const OutputSettingsFile file (folder.get());
    const auto streaming = withTarget (LoudnessTarget::streaming(), DitherMode::on, 48000);
    ASSERT_TRUE (file.save (streaming));
    const auto before = file.getFile().loadFileAsString();

    {
        // The limit lasts only for this block, so the checks below read the file without it.
        test::FileSizeLimit limit (8);
        EXPECT_FALSE (file.save (withCeiling (std::nullopt)));
    }

    EXPECT_EQ (file.getFile().loadFileAsString(), before);
    EXPECT_EQ (file.load(), streaming);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}

} // namespace tarnwell

/*
 * Exercises the preset library kept in Orlent/Tarnwell/presets.xml below a given folder. On first
 * load the library writes the factory text there byte for byte and reads back its five protected
 * presets. Adding and removing presets and saving rewrites the file, with each preset's version
 * written before its protected flag. Names and versions holding XML special characters survive a
 * round trip, and values are read leniently. A malformed file gives an empty list and is never
 * rewritten, and a save that runs out of space reports an error, keeps the old file whole and
 * leaves no temporary file behind. DiagnosticCapture collects the library's log lines so that
 * tests can look for given messages.
 */
#include "presets/PresetLibrary.h"
#include "support/DiagnosticCapture.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    juce::File presetsFileIn (const test::TemporaryFolder& home)
    {
        return home.get().getChildFile ("Orlent/Tarnwell/presets.xml");
    }

    // Builds an unprotected-by-default user preset stamped with the build version, with every
    // parameter value set to value.
    std::unique_ptr<Preset> userPreset (const juce::String& name, float value = 0.5f)
    {
        auto preset = std::make_unique<Preset>();
        preset->name = name;
        preset->version = Preset::buildVersion;
        preset->values.fill (value);
        return preset;
    }
} // namespace

TEST (PresetLibrary, FirstStartCreatesFolderAndFactoryFileByteForByte)
{
    test::TemporaryFolder home;
    test::DiagnosticCapture log;
    PresetLibrary library;
    library.load (home.get());

    const auto folder = home.get().getFullPathName() + "/Orlent/Tarnwell/";
    EXPECT_TRUE (log.contains ("Created dir : " + folder.toStdString()));
    // The factory text is written unchanged; the log then reports five XML elements, one for each
    // factory preset.
    EXPECT_EQ (presetsFileIn (home).loadFileAsString(), juce::String (PresetLibrary::factoryPresetsXml));
    EXPECT_TRUE (log.contains ("xml elems : 5"));

    // Factory presets keep the order of the stored text, and each is protected and at version
    // 1.0.0.
    ASSERT_EQ (library.size(), 5);
    const char* names[] = {"Mastering Quick Win", "Vintage 70s", "Vintage 80s", "Indie", "EDM"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (library.get (i)->name, names[i]);
        EXPECT_TRUE (library.get (i)->isProtected);
        EXPECT_EQ (library.get (i)->version, "1.0.0");
    }
    EXPECT_FLOAT_EQ (library.get (4)->values[ParameterIndex::lowGain], 0.76f);
    EXPECT_FLOAT_EQ (library.get (0)->values[ParameterIndex::lowCutStereo], 0.85f);

    // A second library on the same folder finds the folder already there and logs that instead of
    // creating it.
    PresetLibrary again;
    test::DiagnosticCapture secondLog;
    again.load (home.get());
    EXPECT_TRUE (secondLog.contains ("dir exists : " + folder.toStdString()));
}

TEST (PresetLibrary, FactoryTextBeginsAndEndsAsStored)
{
    const juce::String text (PresetLibrary::factoryPresetsXml);
    EXPECT_TRUE (
        text.startsWith ("<xml><presets><preset><name>Mastering Quick Win</name><protected>true</protected>"
                         "<version>1.0.0</version><data><lowCut>0.5</lowCut><lowGain>0.73</lowGain>"));
    EXPECT_TRUE (text.endsWith ("<loudnessRelease>0.5</loudnessRelease></data></preset></presets></xml>"));
}

TEST (PresetLibrary, AddThenDeleteRewritesFactoryPresetsWithVersionFirst)
{
    test::TemporaryFolder home;
    PresetLibrary library;
    library.load (home.get());

    // User presets are appended after the five factory presets, so the first one lands at index 5.
    const int index = library.add (userPreset ("Mine"));
    EXPECT_EQ (index, 5);
    library.save();
    // A saved user preset carries the build version, and its protected element comes after the
    // version element.
    EXPECT_TRUE (presetsFileIn (home).loadFileAsString().contains (
        "<preset><name>Mine</name><version>1.0.1005</version><protected>false</protected><data><lowCut>0.5</"
        "lowCut>"));

    // remove refuses a protected preset and returns false, while a user preset is removed and
    // returns true.
    EXPECT_FALSE (library.remove (0)) << "factory presets are protected";
    EXPECT_TRUE (library.remove (5));
    library.save();

    // After the user preset is gone, the rewritten file matches the factory text except that each
    // preset now lists version before protected, because save writes its own element order rather
    // than copying the stored text.
    const auto expected = juce::String (PresetLibrary::factoryPresetsXml)
                              .replace ("<protected>true</protected><version>1.0.0</version>",
                                        "<version>1.0.0</version><protected>true</protected>");
    EXPECT_EQ (presetsFileIn (home).loadFileAsString(), expected);
}

// Checks that special characters are escaped as entities on save, that a UTF-8 name is written as
// raw characters, that duplicate names are both kept, and that the names reread as the values
// asserted below.
TEST (PresetLibrary, NamesRoundTripWithEntitiesAndNonAscii)
{
    test::TemporaryFolder home;
    PresetLibrary library;
    library.load (home.get());

    const auto special = juce::String ("Rock & \"Roll\" 'n' <Blues>");
    const auto foreign =
        juce::String (juce::CharPointer_UTF8 ("Ch\xc3\xa2teau \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5"));
    library.add (userPreset (special));
    library.add (userPreset (foreign));
    library.add (userPreset (" spaced  "));
    library.add (userPreset (" spaced  "));
    library.add (userPreset ("two\r\nlines\r"));
    library.add (userPreset (" \t\r\n"));
    library.save();

    const auto text = presetsFileIn (home).loadFileAsString();
    EXPECT_TRUE (text.contains ("<name>Rock &amp; &quot;Roll&quot; &apos;n&apos; &lt;Blues&gt;</name>"));
    EXPECT_TRUE (text.contains ("<name>" + foreign + "</name>"));

    PresetLibrary reread;
    reread.load (home.get());
    // Five factory presets plus the six added here give eleven.
    ASSERT_EQ (reread.size(), 11);
    EXPECT_EQ (reread.get (5)->name, special);
    EXPECT_EQ (reread.get (6)->name, foreign);
    EXPECT_EQ (reread.get (7)->name, " spaced  ");
    EXPECT_EQ (reread.get (8)->name, " spaced  ") << "a second preset of the same name is kept";
    EXPECT_EQ (reread.get (9)->name, "two\r\nlines\r") << "XML reads a raw carriage return as a line feed";
    EXPECT_EQ (reread.get (10)->name, " \t\r\n") << "XML drops text that is only whitespace";
    EXPECT_FALSE (reread.get (5)->isProtected);
}

// Shows how leniently a hand-written file is read: "True" is not taken as protected, a value of
// 1.5 is kept as it is, and an upper-case LOWGAIN tag holding " 0.25xyz" still yields 0.25. A
// non-numeric value and a missing value both read as 0.
TEST (PresetLibrary, ReadsValuesAndFlagsAsStored)
{
    test::TemporaryFolder home;
    const auto file = presetsFileIn (home);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (
        "<xml><presets>"
        "<preset><name>Caps</name><protected>True</protected><version>2</version>"
        "<data><lowCut>1.5</lowCut><LOWGAIN> 0.25xyz</LOWGAIN><bodyGain>abc</bodyGain></data></preset>"
        "<item><protected>true</protected></item>"
        "</presets></xml>");

    PresetLibrary library;
    library.load (home.get());
    // The <item> element counts as a preset too, so two presets are read; the second has no name
    // or version but is protected.
    ASSERT_EQ (library.size(), 2);

    const auto* caps = library.get (0);
    EXPECT_FALSE (caps->isProtected) << "only lower-case true protects";
    EXPECT_FLOAT_EQ (caps->values[ParameterIndex::lowCut], 1.5f);
    EXPECT_FLOAT_EQ (caps->values[ParameterIndex::lowGain], 0.25f);
    EXPECT_FLOAT_EQ (caps->values[ParameterIndex::bodyGain], 0.0f);
    EXPECT_FLOAT_EQ (caps->values[ParameterIndex::loudnessRelease], 0.0f);

    const auto* bare = library.get (1);
    EXPECT_TRUE (bare->name.isEmpty());
    EXPECT_TRUE (bare->version.isEmpty());
    EXPECT_TRUE (bare->isProtected);

    library.save();
    EXPECT_TRUE (file.loadFileAsString().contains ("<lowCut>1.5</lowCut>"))
        << "values are written back as read";
}

// Covers a save larger and smaller than the write buffer, and a disk that fills either 512 bytes
// above the old file's size or at once. Every case must fail with a "cannot write <path>: "
// message, leave the old bytes and a single entry in the folder, and still reread the five factory
// presets.
TEST (PresetLibrary, ASaveThatRunsOutOfSpaceKeepsTheOldFile)
{
    struct Case
    {
        int presetsAdded;              // 2 fit in the write buffer, 100 do not
        juce::int64 bytesAboveOldSize; // the disk fills this far above the old file's size; -1: full at once
    };

    for (const auto c : {Case{2, 512}, Case{100, 512}, Case{2, -1}, Case{100, -1}})
    {
        SCOPED_TRACE (testing::Message() << c.presetsAdded << " added, limit " << c.bytesAboveOldSize);
        test::TemporaryFolder home;
        test::DiagnosticCapture quiet;
        PresetLibrary library;
        library.load (home.get());

        const auto file = presetsFileIn (home);
        juce::MemoryBlock before;
        ASSERT_TRUE (file.loadFileAsData (before));

        for (int i = 0; i < c.presetsAdded; ++i)
            library.add (userPreset ("Preset number " + juce::String (i)));
        {
            // A limit of 0 makes any write fail at once; otherwise the limit is the old file's
            // size taken just before saving plus the margin of this case.
            const test::FileSizeLimit limit (
                c.bytesAboveOldSize < 0 ? 0 : (rlim_t) (file.getSize() + c.bytesAboveOldSize));
            const auto saved = library.save();
            EXPECT_TRUE (saved.failed());
            EXPECT_TRUE (saved.getErrorMessage().startsWith ("cannot write " + file.getFullPathName() + ": "))
                << saved.getErrorMessage();
        }

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "the old file stays whole";
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "no part-written file is left behind";

        PresetLibrary reread;
        reread.load (home.get());
        EXPECT_EQ (reread.size(), 5);
    }
}

// For an empty, truncated, binary or element-less file, or one that hangs JUCE's parser, load must
// give no presets and must not replace the file with factory text.
TEST (PresetLibrary, MalformedFileIsLeftUntouchedAndListIsEmpty)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    // The explicit length keeps the leading zero byte, which would otherwise end the string.
    const std::string binary ("\x00\xff\xfe<xml>\x01", 8);
    const std::vector<Case> cases{
        {"empty", {}},
        {"truncated", juce::MemoryBlock ("<xml><presets><preset><name>A", 30)},
        {"binary", juce::MemoryBlock (binary.data(), binary.size())},
        {"no presets element", juce::MemoryBlock ("<xml><other/></xml>", 19)},
        // An instruction followed by text inside an element sends JUCE's parser round for ever.
        {"instruction inside an element", juce::MemoryBlock ("<xml><presets>x<?p?>e</presets></xml>", 37)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TemporaryFolder home;
        const auto file = presetsFileIn (home);
        file.getParentDirectory().createDirectory();
        // The file is created empty and the bytes are appended, so the empty case yields a file of
        // zero length rather than no file at all.
        file.create();
        file.appendData (c.content.getData(), c.content.getSize());

        test::DiagnosticCapture log;
        PresetLibrary library;
        library.load (home.get());

        EXPECT_EQ (library.size(), 0);
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        // The comparison is byte for byte, zero bytes included.
        EXPECT_EQ (std::vector<char> (after.begin(), after.end()),
                   std::vector<char> (c.content.begin(), c.content.end()));
    }
}

// A version holding entities is read decoded, escaped again on save, and decoded once more on
// reread, so "1 & <2>" comes back intact.
TEST (PresetLibrary, AVersionWithSpecialCharactersSurvivesASave)
{
    test::TemporaryFolder home;
    const auto file = presetsFileIn (home);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<xml><presets><preset><name>N</name><version>1 &amp; &lt;2&gt;</version>"
                          "<protected>false</protected><data></data></preset></presets></xml>");

    PresetLibrary library;
    library.load (home.get());
    library.add (userPreset ("Second"));
    library.save();

    PresetLibrary reread;
    reread.load (home.get());
    ASSERT_EQ (reread.size(), 2);
    EXPECT_EQ (reread.get (0)->version, "1 & <2>");
}

TEST (PresetLibrary, ValuesAreWrittenWithSixSignificantDigits)
{
    EXPECT_EQ (Preset::formatValue (0.73f), "0.73");
    EXPECT_EQ (Preset::formatValue (0.5f), "0.5");
    EXPECT_EQ (Preset::formatValue (1.0f), "1");
    EXPECT_EQ (Preset::formatValue (1.5f), "1.5");
    EXPECT_EQ (Preset::formatValue (0.1234567f), "0.123457");
    EXPECT_EQ (Preset::formatValue (0.0f), "0");
}

TEST (PresetLibrary, SaveReplacesTheFileWithoutLeavingTemporaries)
{
    test::TemporaryFolder home;
    PresetLibrary library;
    library.load (home.get());
    library.add (userPreset ("One"));
    library.save();

    const auto folder = presetsFileIn (home).getParentDirectory();
    // Only presets.xml remains after the save, so any file used during the write has been moved
    // into place or removed.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (PresetLibrary, LoadsPresetsFromTheDataFolderBelowTheGivenFolder)
{
    test::TemporaryFolder home;
    PresetLibrary library;
    library.load (home.get());
    EXPECT_EQ (library.size(), 5);
    // presetsFilePath is set by load from the given folder.
    EXPECT_EQ (library.presetsFilePath, home.get().getFullPathName() + "/Orlent/Tarnwell/presets.xml");
}

} // namespace tarnwell

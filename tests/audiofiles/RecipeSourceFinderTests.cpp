/*
 * Writes a master and a mix of the same samples into one folder and checks that a recipe's source
 * record, fingerprinted from the mix as read back, finds the mix from the master's path. Starting
 * from that matching record, each case changes a single field: the name, the length, the rate, the
 * channel count or the fingerprint. Every such change must find nothing, and a name with a folder
 * part or the master's own name is refused as well.
 */
#include "audiofiles/RecipeSourceFinder.h"
#include "audiofiles/SourceFingerprint.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (RecipeSourceFinder, FindsOnlyTheFileOfTheSourcesNameFiguresAndSamplesBesideTheMaster)
{
    constexpr double rate = 44100.0;
    const test::TemporaryFolder folder;
    const auto samples = test::makeTestSignal (2, 6000, rate);
    const auto master = folder.file ("song master.wav");
    test::writeAudioFile (master, samples, rate);

    // The recipe fingerprints the samples as the file gives them back.
    const auto mix = folder.file ("song.wav");
    test::writeAudioFile (mix, samples, rate);
    const auto decoded = test::readAudioFile (mix).audio;
    const RecipeSource source{"song.wav", 6000, rate, 2, SourceFingerprint::of (decoded, JobProgress())};
    EXPECT_EQ (RecipeSourceFinder::find (source, master), std::optional<juce::File> (mix));

    struct Case
    {
        const char* what;
        RecipeSource source;
    };
    // Copies the matching source and applies one change, so each case differs from a found record
    // in that change alone.
    const auto with = [&source] (auto change)
    {
        auto changed = source;
        change (changed);
        return changed;
    };
    const std::vector<Case> cases{
        {"another name", with ([] (RecipeSource& s) { s.fileName = "other.wav"; })},
        {"a name with a folder", with ([] (RecipeSource& s) { s.fileName = "../song.wav"; })},
        {"the master's own name", with ([] (RecipeSource& s) { s.fileName = "song master.wav"; })},
        {"another length", with ([] (RecipeSource& s) { s.length = 6001; })},
        {"another rate", with ([] (RecipeSource& s) { s.sampleRate = 48000.0; })},
        {"other channels", with ([] (RecipeSource& s) { s.channels = 1; })},
        {"other samples", with ([] (RecipeSource& s) { s.sha256 = juce::String::repeatedString ("0", 64); })},
    };
    for (const auto& c : cases)
        EXPECT_EQ (RecipeSourceFinder::find (c.source, master), std::nullopt) << c.what;
}

} // namespace tarnwell

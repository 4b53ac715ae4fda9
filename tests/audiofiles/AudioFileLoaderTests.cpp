// The loader's own checks, which the processor's load job and the command-line
// tool share; what each makes of a refusal is tested with them.

#include "audiofiles/AudioFileLoader.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tarnwell
{
namespace
{
    struct InputCase
    {
        juce::String name;
        std::string expected; // empty: accepted
    };

    /** The folder's fixtures: a short WAV, an empty WAV, text named as a WAV and as
        a text file, and a folder named as a WAV. */
    void writeFixtures (const test::TemporaryFolder& folder)
    {
        test::writeAudioFile (folder.file ("tone.wav"), test::makeTestSignal (2, 4410, 44100.0), 44100.0);
        folder.file ("empty.wav").create();
        folder.file ("text.wav").replaceWithText ("not audio");
        folder.file ("notes.txt").replaceWithText ("not audio");
        folder.file ("folder.wav").createDirectory();
    }
} // namespace

TEST (AudioFileLoader, CheckInputNamesWhatIsWrongWithTheFile)
{
    const test::TemporaryFolder folder;
    writeFixtures (folder);

    const std::vector<InputCase> cases{
        {"tone.wav", ""},
        {"text.wav", ""}, // the type is judged by name; the reader refuses the content
        {"folder.wav", "is a folder, not an audio file"},
        {"missing.wav", "does not exist"},
        {"empty.wav", "is empty"},
        {"notes.txt",
         "is not a WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus file (.wav, .aif, .aiff, .mp3, .flac, "
         ".ogg, .m4a, .mp4, .opus)"},
    };

    for (const auto& c : cases)
    {
        const auto result = AudioFileLoader::checkInput (folder.file (c.name));
        EXPECT_EQ (result.getErrorMessage().toStdString(), c.expected) << c.name;
    }
}

TEST (AudioFileLoader, OpensOnlyFilesWhoseContentAnAcceptedTypeReads)
{
    const test::TemporaryFolder folder;
    writeFixtures (folder);

    const auto reader = AudioFileLoader::openReader (folder.file ("tone.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (AudioFileLoader::framesToRead (*reader, folder.file ("tone.wav")), 4410);

    EXPECT_EQ (AudioFileLoader::openReader (folder.file ("text.wav")), nullptr);
    EXPECT_EQ (AudioFileLoader::openReader (folder.file ("empty.wav")), nullptr);
    EXPECT_EQ (AudioFileLoader::openReader (folder.file ("missing.wav")), nullptr);
}

TEST (AudioFileLoader, ReadsInPiecesTheWholeFileOrStopsBetweenTwoWhenAsked)
{
    const test::TemporaryFolder folder;
    const auto file = folder.file ("long.wav");
    const int frames = 5 * 65536 / 2; // two whole pieces and half of a third
    const auto written = test::makeTestSignal (2, frames, 44100.0);
    test::writeAudioFile (file, written, 44100.0);
    const auto expected = test::readAudioFile (file).audio;

    for (const int stopAtAsk : {0, 1, 2, 3})
    {
        SCOPED_TRACE (stopAtAsk);
        const auto reader = AudioFileLoader::openReader (file);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> buffer (2, frames);
        buffer.clear();
        int asks = 0;
        const bool read = AudioFileLoader::readInPieces (
            *reader, buffer, frames, [&] { return stopAtAsk != 0 && ++asks == stopAtAsk; });

        // 0: never stopped. Otherwise the pieces before the stop are read, none after.
        EXPECT_EQ (read, stopAtAsk == 0);
        const int readFrames = stopAtAsk == 0 ? frames : std::min (frames, (stopAtAsk - 1) * 65536);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), expected.getReadPointer (ch),
                                    sizeof (float) * (size_t) readFrames),
                       0);
            EXPECT_EQ (buffer.getMagnitude (ch, readFrames, frames - readFrames), 0.0f);
        }
    }
}

TEST (AudioFileLoader, TellsTheShareReadAfterEachPiece)
{
    const test::TemporaryFolder folder;
    const auto file = folder.file ("long.wav");
    const int frames = 5 * 65536 / 2; // two whole pieces and half of a third
    test::writeAudioFile (file, test::makeTestSignal (2, frames, 44100.0), 44100.0);

    const auto reader = AudioFileLoader::openReader (file);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> buffer (2, frames);
    std::vector<float> shares;
    ASSERT_TRUE (AudioFileLoader::readInPieces (
        *reader, buffer, frames, [] { return false; },
        [&shares] (float share) { shares.push_back (share); }));
    EXPECT_EQ (shares, (std::vector<float>{0.4f, 0.8f, 1.0f}));
}

} // namespace tarnwell

/*
 * Checks SourceFingerprint::of against an outside tool. The digest must equal sha256sum of the
 * samples written frame by frame as little-endian floats. It must change with the smallest step in
 * one sample and with a swap of channels. Its progress must be reported as a rising share that
 * ends at exactly 1.
 */
#include "audiofiles/SourceFingerprint.h"
#include "support/CommandLineTools.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarnwell
{

TEST (SourceFingerprint, IsTheSha256OfTheInterleavedLittleEndianFloats)
{
    test::TemporaryFolder folder;
    // Long enough to span several pieces, and not a whole number of them.
    const auto samples = test::makeTestSignal (3, 40000, 44100.0, 0.9f, 6);

    // Frames are written in order, and within each frame the channels are written in order: sample
    // i of channel 0, then sample i of channel 1, and so on.
    juce::MemoryOutputStream bytes;
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
            bytes.writeFloat (samples.getSample (ch, i)); // little-endian
    const auto raw = folder.file ("samples.raw");
    ASSERT_TRUE (raw.replaceWithData (bytes.getData(), bytes.getDataSize()));

    const auto expected = test::runTool ({"sha256sum", raw.getFullPathName()});
    ASSERT_TRUE (expected.has_value());
    // sha256sum prints the hex digest, a space and the path, so only the text before the first
    // space is compared.
    EXPECT_EQ (SourceFingerprint::of (samples, JobProgress()),
               expected->upToFirstOccurrenceOf (" ", false, false));
}

TEST (SourceFingerprint, ChangesWithOneStepOfOneSampleAndWithTheChannelOrder)
{
    JobProgress progress;
    const auto samples = test::makeTestSignal (2, 1000, 44100.0, 0.5f, 2);
    const auto digest = SourceFingerprint::of (samples, progress);
    EXPECT_EQ (digest.length(), 64);

    auto nudged = samples;
    // std::nextafter toward 1.0 moves the last sample of channel 1 by one representable float, the
    // smallest change the digest has to see.
    nudged.setSample (1, 999, std::nextafter (samples.getSample (1, 999), 1.0f));
    EXPECT_NE (SourceFingerprint::of (nudged, progress), digest);

    juce::AudioBuffer<float> swapped (2, 1000);
    swapped.copyFrom (0, 0, samples, 1, 0, 1000);
    swapped.copyFrom (1, 0, samples, 0, 0, 1000);
    EXPECT_NE (SourceFingerprint::of (swapped, progress), digest);
    // Hashing the unchanged buffer again gives the first digest, so the two differences above come
    // from the data alone.
    EXPECT_EQ (SourceFingerprint::of (samples, progress), digest);
}

TEST (SourceFingerprint, ReportsTheShareHashedPieceByPieceUpToTheWhole)
{
    // Three pieces, the last one short.
    const auto samples = test::makeTestSignal (2, 40000, 44100.0, 0.5f, 2);
    std::vector<float> shares;
    const auto digest =
        SourceFingerprint::of (samples, JobProgress(), [&shares] (float share) { shares.push_back (share); });

    EXPECT_EQ (digest, SourceFingerprint::of (samples, JobProgress()));
    ASSERT_GE (shares.size(), 3u);
    EXPECT_GT (shares.front(), 0.0f);
    EXPECT_LT (shares.front(), 0.5f);
    // is_sorted allows equal shares next to each other, but the last share must be exactly 1 once
    // every piece is hashed.
    EXPECT_TRUE (std::is_sorted (shares.begin(), shares.end()));
    EXPECT_EQ (shares.back(), 1.0f);
}

} // namespace tarnwell

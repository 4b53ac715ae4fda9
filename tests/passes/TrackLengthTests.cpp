// The longest track and the walk over its frames: pieces that cover a track
// exactly, in order, up to lengths at INT_MAX, where a 32-bit counter that
// steps past the end wraps round to a negative frame.

#include "passes/TrackLength.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwell
{
namespace
{
    constexpr juce::int64 intMax = std::numeric_limits<int>::max();

    struct Walk
    {
        juce::int64 length;
        int pieceFrames;
    };
} // namespace

class TrackLengthPieces : public ::testing::TestWithParam<Walk>
{
};

TEST_P (TrackLengthPieces, CoverTheTrackExactlyAndInOrder)
{
    const auto [length, pieceFrames] = GetParam();
    juce::int64 next = 0;
    juce::int64 pieces = 0;
    bool inOrder = true;
    const bool finished = TrackLength::forEachPiece (length, pieceFrames,
                                                     [&] (int first, int count)
                                                     {
                                                         inOrder = first == next && count > 0 &&
                                                                   count <= pieceFrames &&
                                                                   first + (juce::int64) count <= length;
                                                         next = first + (juce::int64) count;
                                                         ++pieces;
                                                         return inOrder;
                                                     });
    EXPECT_TRUE (finished);
    EXPECT_TRUE (inOrder) << "piece " << pieces << " ends at " << next;
    EXPECT_EQ (next, length);
    EXPECT_EQ (pieces, (length + pieceFrames - 1) / pieceFrames);
}

// The piece sizes of the fingerprint, the read, the copy and the write, at the
// longest track and at the 32-bit counters' own limit.
INSTANTIATE_TEST_SUITE_P (Lengths, TrackLengthPieces,
                          ::testing::Values (Walk{0, 1 << 14}, Walk{1, 1 << 16}, Walk{8192, 8192},
                                             Walk{8193, 8192}, Walk{TrackLength::maxFrames, 1 << 14},
                                             Walk{TrackLength::maxFrames, 1 << 16},
                                             Walk{2'147'483'000, 1 << 14}, Walk{intMax - 1, 1 << 16},
                                             Walk{intMax, 8192}, Walk{intMax, 1 << 16}));

TEST (TrackLength, AWalkStopsAtThePieceThatSaysSo)
{
    int visited = 0;
    EXPECT_FALSE (TrackLength::forEachPiece (100, 10, [&] (int, int) { return ++visited < 3; }));
    EXPECT_EQ (visited, 3);
}

TEST (TrackLength, TheLongestMasterPassesAndOneFrameMoreIsRefusedNamingBothLengths)
{
    EXPECT_TRUE (TrackLength::checkMaster (TrackLength::maxFrames, 48000.0).wasOk());
    const auto tooLong = TrackLength::checkMaster (TrackLength::maxFrames + 1, 48000.0);
    ASSERT_TRUE (tooLong.failed());
    EXPECT_EQ (tooLong.getErrorMessage(),
               "This master would be 2146435072 frames long (12.4 hours at 48000 Hz); the longest master "
               "Tarnwell writes is 2146435071 frames (12.4 hours at this rate).");
}

} // namespace tarnwell

/*
 * Checks loudness-matched A/B playback. LoudnessMatch turns integrated loudness readings into
 * gains that lower only the louder versions to the quietest. The fixtures measure their generated
 * source, processed and reference buffers with LoudnessMeasurement, hand the gains to a
 * PlaybackTransport and switch matching on. renderThrough then pulls whole 64-sample blocks as a
 * device at 48 kHz would, optionally changing the transport before a chosen block. The tests
 * require equal measured loudness when matched, sample-exact output when not, and no step around a
 * switch larger than the versions heard would make when played alone.
 */
#include "outputstage/LoudnessMeasurement.h"
#include "playback/LoudnessMatch.h"
#include "playback/PlaybackTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwell
{
namespace
{
    using Side = PlaybackTransport::Side;

    // All rendering and measuring happens at this rate; tenMilliseconds is 480 samples at 48 kHz.
    constexpr double deviceRate = 48000.0;
    constexpr int blockLength = 64;
    constexpr int tenMilliseconds = 480;

    /** Two tones and a slow swell, in stereo: something like music, at a level and phase of its own. */
    AudioBufferPtr music (int length, float level, double phase)
    {
        // Each sample is level * swell * tones: the 0.7 Hz swell moves between 0.5 and 1.0 and the
        // 440 Hz and 1250 Hz tones sum to at most 1.0, so a level of 0.2 never exceeds 0.2;
        // channel c adds c radians to the first tone, so the two channels differ.
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / deviceRate;
                const double swell = 0.75 + 0.25 * std::sin (2.0 * std::numbers::pi * 0.7 * t);
                const double tones = 0.7 * std::sin (2.0 * std::numbers::pi * 440.0 * t + phase + c) +
                                     0.3 * std::sin (2.0 * std::numbers::pi * 1250.0 * t + 2.0 * phase);
                buffer->setSample (c, i, (float) (level * swell * tones));
            }
        return buffer;
    }

    /** The master of a source: louder, and shaped by a soft clipper that stays below full scale. */
    AudioBufferPtr louderMaster (const juce::AudioBuffer<float>& source)
    {
        // Copies the source and replaces each sample with 0.95 * tanh(4x); tanh stays below 1, so
        // the result stays under 0.95, and a sample of 0.2 becomes about 0.63.
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (source);
        for (int c = 0; c < buffer->getNumChannels(); ++c)
            for (int i = 0; i < buffer->getNumSamples(); ++i)
                buffer->setSample (c, i, 0.95f * std::tanh (4.0f * source.getSample (c, i)));
        return buffer;
    }

    /** Renders blocks through a transport as the device would, calling beforeBlock
        with the index of the first sample of each block before rendering it. */
    juce::AudioBuffer<float> renderThrough (PlaybackTransport& transport, int length,
                                            const std::function<void (int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> rendered (2, length);
        // Only whole blocks are rendered; every length used here is a multiple of 64, e.g. 144000
        // = 2250 blocks.
        for (int start = 0; start + blockLength <= length; start += blockLength)
        {
            if (beforeBlock)
                beforeBlock (start);
            // Pointers are offset by start, so each block is written straight into its place in
            // rendered.
            float* outputs[] = {rendered.getWritePointer (0, start), rendered.getWritePointer (1, start)};
            transport.renderNextBlock (outputs, 2, blockLength, deviceRate);
        }
        return rendered;
    }

    /** The largest difference between consecutive samples of any channel within [start, end). */
    float largestStep (const juce::AudioBuffer<float>& audio, int start, int end)
    {
        // A sudden jump between neighbouring samples is taken as the sign of a click; all channels
        // share one maximum.
        float largest = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = std::max (1, start); i < end; ++i)
                largest = std::max (largest, std::abs (audio.getSample (c, i) - audio.getSample (c, i - 1)));
        return largest;
    }

    double integratedLufs (const juce::AudioBuffer<float>& audio)
    {
        LoudnessMeasurement meter (audio.getNumChannels(), deviceRate,
                                   LoudnessMeasurement::Extent::integratedOnly);
        EXPECT_TRUE (meter.add (audio, 0, audio.getNumSamples()));
        // A buffer the meter cannot measure reads as -1000 LUFS rather than failing.
        return meter.integratedLufs().value_or (-1000.0);
    }

    class LoudnessMatchedPlaybackTest : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            // Gains come from the same buffers the tests play, so matching is exact for them;
            // matching starts on in every test.
            matchGains (LoudnessMatch::between (integratedLufs (*source), integratedLufs (*processed)));
            transport.setMatching (true);
        }

        void matchGains (const LoudnessMatch& match)
        {
            // Applies A's and B's gains; the reference gain is set separately where a reference
            // exists.
            transport.setMatchGain (Side::source, match.sourceGain());
            transport.setMatchGain (Side::processed, match.processedGain());
        }

        void play (const AudioBufferPtr& buffer, Side side)
        {
            transport.setCurrentBuffer (buffer, side);
            transport.setPlayState (PlayState::Playing);
        }

        /** What a side sounds like played alone from the start, at its gain. */
        juce::AudioBuffer<float> playedAlone (const AudioBufferPtr& buffer, float gain, int length)
        {
            // A fresh transport with only a fixed gain set, so its output is the version alone,
            // with nothing to crossfade from.
            PlaybackTransport alone;
            alone.setGain (gain);
            alone.setCurrentBuffer (buffer, Side::source);
            alone.setPlayState (PlayState::Playing);
            return renderThrough (alone, length);
        }

        /** Notes the buffer now playing and the gain it plays at. */
        void noteWhatIsHeard()
        {
            // The gain recorded is the match gain only while matching is on; otherwise the version
            // plays at 1.0.
            const auto side = transport.getCurrentSide();
            heard.emplace_back (transport.getCurrentBuffer(),
                                transport.isMatching() ? transport.getMatchGain (side) : 1.0f);
        }

        // Three seconds at 48 kHz: 144000 samples.
        static constexpr int length = 48000 * 3;
        std::vector<std::pair<AudioBufferPtr, float>> heard;
        AudioBufferPtr source = music (length, 0.2f, 0.0);
        // Built from music with another phase, so B is not simply a louder copy of A's samples.
        AudioBufferPtr processed = louderMaster (*music (length, 0.2f, 1.0));
        PlaybackTransport transport;
    };
} // namespace

TEST_F (LoudnessMatchedPlaybackTest, WithMatchingOnBothSidesPlayEquallyLoudAndNeverPastFullScale)
{
    // The test means something only if B starts clearly louder than A.
    ASSERT_GT (integratedLufs (*processed) - integratedLufs (*source), 6.0) << "the master is much louder";

    play (source, Side::source);
    const auto renderedSource = renderThrough (transport, length);
    transport.setPosition (0.0);
    play (processed, Side::processed);
    // The first block crossfades from A; the measurement starts after it.
    renderThrough (transport, 2 * blockLength);
    // Rewound after the switch block, so the measured run is B alone from its start.
    transport.setPosition (0.0);
    const auto renderedProcessed = renderThrough (transport, length);

    // The two must measure within 0.2 LU of each other.
    EXPECT_NEAR (integratedLufs (renderedSource), integratedLufs (renderedProcessed), 0.2);
    // Lowering only the louder side keeps peaks at or under full scale.
    EXPECT_LE (renderedSource.getMagnitude (0, length), 1.0f);
    EXPECT_LE (renderedProcessed.getMagnitude (0, length), 1.0f);
    EXPECT_EQ (transport.getMatchGain (Side::source), 1.0f) << "the quieter side is never raised";
}

TEST_F (LoudnessMatchedPlaybackTest, WithMatchingOffBothSidesPlaySampleForSample)
{
    transport.setMatching (false);

    for (const auto& [buffer, side] :
         {std::pair{source, Side::source}, std::pair{processed, Side::processed}})
    {
        // Stopped and run for one block before rewinding, so each side starts from stopped
        // playback rather than as a switch from the previous side.
        transport.setPlayState (PlayState::Stopped);
        renderThrough (transport, blockLength);
        transport.setPosition (0.0);
        play (buffer, side);
        const auto rendered = renderThrough (transport, length);

        // The last block reaches the end, whose last sample never plays.
        constexpr int compared = length - blockLength;
        // Bit-identical to the buffer over the compared range: with matching off, nothing alters
        // the samples.
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (std::equal (rendered.getReadPointer (c), rendered.getReadPointer (c) + compared,
                                     buffer->getReadPointer (c)))
                << "side " << (int) side << ", channel " << c;
    }
}

TEST_F (LoudnessMatchedPlaybackTest, ChangesWhilePlayingMakeNoStepLargerThanEitherSide)
{
    // Block 200, sample 12800, well after playback has begun.
    constexpr int changeAt = 200 * blockLength;
    // A and B play at very different gains, so a gain jump without a fade would show as a large
    // step.
    ASSERT_LT (transport.getMatchGain (Side::processed), 0.5f) << "A and B play at very different gains";
    const auto renewedProcessed = louderMaster (*music (length, 0.2f, 0.3));

    struct Case
    {
        const char* change;
        bool matchingBefore;
        // Pointer to the fixture member that plays before the change, read through this->* once
        // the fixture exists.
        AudioBufferPtr LoudnessMatchedPlaybackTest::*playedBefore;
        Side sideBefore;
        std::function<void (LoudnessMatchedPlaybackTest&)> make;
        /** A second change, one block later, if any. */
        std::function<void (LoudnessMatchedPlaybackTest&)> makeNext = {};
    };
    const Case cases[] = {
        {"A to B, matched", true, &LoudnessMatchedPlaybackTest::source, Side::source,
         [] (auto& t) { t.transport.setCurrentBuffer (t.processed, Side::processed); }},
        {"A to B, unmatched", false, &LoudnessMatchedPlaybackTest::source, Side::source,
         [] (auto& t) { t.transport.setCurrentBuffer (t.processed, Side::processed); }},
        {"matching turned on while B plays", false, &LoudnessMatchedPlaybackTest::processed, Side::processed,
         [] (auto& t) { t.transport.setMatching (true); }},
        {"matching turned off while B plays", true, &LoudnessMatchedPlaybackTest::processed, Side::processed,
         [] (auto& t) { t.transport.setMatching (false); }},
        {"A to B and back within the fade", true, &LoudnessMatchedPlaybackTest::source, Side::source,
         [] (auto& t) { t.transport.setCurrentBuffer (t.processed, Side::processed); },
         [] (auto& t) { t.transport.setCurrentBuffer (t.source, Side::source); }},
        {"B replaced by a new master", true, &LoudnessMatchedPlaybackTest::processed, Side::processed,
         [&renewedProcessed] (auto& t) { t.transport.setCurrentBuffer (renewedProcessed, Side::processed); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        heard.clear();
        // Each case resets the play state, matching and position, since all cases share one
        // transport.
        transport.setPlayState (PlayState::Stopped);
        transport.setMatching (c.matchingBefore);
        transport.setPosition (0.0);
        play (this->*c.playedBefore, c.sideBefore);

        // Renders 1920 samples past the change, enough to cover the 480-sample window after it.
        const auto rendered = renderThrough (transport, changeAt + 4 * tenMilliseconds,
                                             [&] (int start)
                                             {
                                                 // Runs before the block starting at the change is
                                                 // rendered: the versions heard before and after make
                                                 // are recorded, and makeNext one block later adds a
                                                 // third entry.
                                                 if (start == changeAt)
                                                 {
                                                     noteWhatIsHeard();
                                                     c.make (*this);
                                                     noteWhatIsHeard();
                                                 }
                                                 else if (start == changeAt + blockLength && c.makeNext)
                                                 {
                                                     c.makeNext (*this);
                                                     noteWhatIsHeard();
                                                 }
                                             });

        // Every version heard around the change, played alone at the gain it had.
        float allowed = 0.0f;
        // The allowance is the largest step any heard version makes alone at its gain within the
        // same ±10 ms window, so the switch may add no step beyond what the music already has.
        for (const auto& [buffer, gain] : heard)
            allowed =
                std::max (allowed, largestStep (playedAlone (buffer, gain, rendered.getNumSamples()),
                                                changeAt - tenMilliseconds, changeAt + tenMilliseconds));

        // At least the versions before and after the change must have been recorded.
        ASSERT_GE (heard.size(), 2u);
        EXPECT_LE (largestStep (rendered, changeAt - tenMilliseconds, changeAt + tenMilliseconds), allowed);
    }
}

TEST (LoudnessMatch, LowersTheLouderSideByTheDifferenceAndLeavesUnmeasuredSidesAlone)
{
    struct Case
    {
        std::optional<double> source;
        std::optional<double> processed;
        LoudnessMatch::Lowered lowered;
        double gainDb;
        const char* text;
    };
    // -14.3 against -7.6 differs by 6.7 dB, so B is lowered by 6.7 dB, a linear gain of 10^(-6.7 /
    // 20), about 0.462, while A stays at 1.0; equal loudness or a missing reading lowers nothing
    // and describes as an empty string.
    const Case cases[] = {
        {-23.0, -11.0, LoudnessMatch::Lowered::processed, -12.0, "B -12.0 dB"},
        {-14.3, -7.6, LoudnessMatch::Lowered::processed, -6.7, "B -6.7 dB"},
        {-9.0, -13.2, LoudnessMatch::Lowered::source, -4.2, "A -4.2 dB"},
        {-14.0, -14.0, LoudnessMatch::Lowered::none, 0.0, ""},
        {std::nullopt, -14.0, LoudnessMatch::Lowered::none, 0.0, ""},
        {-14.0, std::nullopt, LoudnessMatch::Lowered::none, 0.0, ""},
    };

    for (const auto& c : cases)
    {
        const auto match = LoudnessMatch::between (c.source, c.processed);
        SCOPED_TRACE (c.text);
        EXPECT_EQ (match.getLowered(), c.lowered);
        EXPECT_NEAR (match.getGainDb(), c.gainDb, 1.0e-9);
        EXPECT_EQ (match.describe(), c.text);
        // dB to linear gain; only the lowered side gets it, and the other stays at 1.0.
        const double expectedGain = std::pow (10.0, c.gainDb / 20.0);
        EXPECT_NEAR (match.sourceGain(), c.lowered == LoudnessMatch::Lowered::source ? expectedGain : 1.0,
                     1.0e-6);
        EXPECT_NEAR (match.processedGain(),
                     c.lowered == LoudnessMatch::Lowered::processed ? expectedGain : 1.0, 1.0e-6);
    }
}

TEST (LoudnessMatch, LowersTheLouderTwoOfSourceResultAndReferenceToTheQuietest)
{
    struct Case
    {
        std::optional<double> source;
        std::optional<double> processed;
        std::optional<double> reference;
        double sourceDb;
        double processedDb;
        double referenceDb;
        const char* text;
    };
    // The quietest measured version sets the target and every louder one is lowered to it. In the
    // first case A at -23 is quietest, so B at -11 falls by 12 dB and R at -9 by 14 dB; when R at
    // -16.5 is quietest, A and B fall by 4.5 and 8.5 dB. Missing readings stay at 0 dB, and with
    // only one reading nothing is lowered.
    const Case cases[] = {
        {-23.0, -11.0, -9.0, 0.0, -12.0, -14.0, "B -12.0 dB R -14.0 dB"},
        {-14.0, -10.0, -20.0, -6.0, -10.0, 0.0, "A -6.0 dB B -10.0 dB"},
        {-12.0, -8.0, -16.5, -4.5, -8.5, 0.0, "A -4.5 dB B -8.5 dB"},
        {-18.0, -14.0, std::nullopt, 0.0, -4.0, 0.0, "B -4.0 dB"},
        {std::nullopt, -14.0, -11.0, 0.0, 0.0, -3.0, "R -3.0 dB"},
        {std::nullopt, std::nullopt, -11.0, 0.0, 0.0, 0.0, ""},
    };

    const auto linear = [] (double db) { return std::pow (10.0, db / 20.0); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto match = LoudnessMatch::among (c.source, c.processed, c.reference);
        EXPECT_EQ (match.describe(), c.text);
        EXPECT_NEAR (match.sourceGain(), linear (c.sourceDb), 1.0e-6);
        EXPECT_NEAR (match.processedGain(), linear (c.processedDb), 1.0e-6);
        EXPECT_NEAR (match.referenceGain(), linear (c.referenceDb), 1.0e-6);
        // The reference gain in dB must agree with the linear value.
        EXPECT_NEAR (match.getReferenceGainDb(), c.referenceDb, 1.0e-9);
    }
}

namespace
{
    /** A, B and a reference of a level and length of its own, the three matched. */
    class ReferencePlaybackTest : public LoudnessMatchedPlaybackTest
    {
    public:
        // Replaces the base SetUp: gains come from matching all three versions, and the reference
        // gain is set as well.
        void SetUp() override
        {
            const auto match = LoudnessMatch::among (integratedLufs (*source), integratedLufs (*processed),
                                                     integratedLufs (*reference));
            matchGains (match);
            transport.setMatchGain (Side::reference, match.referenceGain());
            transport.setMatching (true);
        }

        /** Louder than A, quieter than B, and shorter than both. */
        AudioBufferPtr reference = music (length / 2, 0.5f, 2.0);
    };
} // namespace

TEST_F (ReferencePlaybackTest, TheReferencePlaysWithinAFifthOfALuOfAAndB)
{
    // R must sit more than 6 LU over A and more than 2 LU under B, so both R and B need lowering
    // to A's level.
    ASSERT_GT (integratedLufs (*reference) - integratedLufs (*source), 6.0);
    ASSERT_GT (integratedLufs (*processed) - integratedLufs (*reference), 2.0);

    std::vector<double> played;
    for (const auto& [buffer, side] : {std::pair{source, Side::source}, std::pair{processed, Side::processed},
                                       std::pair{reference, Side::reference}})
    {
        transport.setPlayState (PlayState::Stopped);
        renderThrough (transport, blockLength);
        transport.setPosition (0.0);
        play (buffer, side);
        // Each version is rendered to one block short of its own length, which leaves out the
        // final block that reaches the end; R is half as long as A and B.
        played.push_back (integratedLufs (renderThrough (transport, buffer->getNumSamples() - blockLength)));
    }

    // The reference must land within 0.2 LU of both A and B.
    EXPECT_NEAR (played[2], played[0], 0.2);
    EXPECT_NEAR (played[2], played[1], 0.2);
    EXPECT_EQ (transport.getMatchGain (Side::source), 1.0f) << "the quietest is never raised";
    EXPECT_LT (transport.getMatchGain (Side::reference), 1.0f);
}

TEST_F (ReferencePlaybackTest, SwitchingToAndFromTheReferenceMakesNoClick)
{
    struct Case
    {
        const char* change;
        AudioBufferPtr ReferencePlaybackTest::*playedBefore;
        Side sideBefore;
        AudioBufferPtr ReferencePlaybackTest::*playedAfter;
        Side sideAfter;
        int changeAt;
        /** Where the version switched to plays from, in samples after the change. */
        int expectedPosition;
    };
    // early is block 200 (12800); late is 78400, 6400 samples past the end of the 72000-sample
    // reference.
    constexpr int early = 200 * blockLength;
    constexpr int late = length / 2 + 100 * blockLength;
    // Switching keeps the position when the new version is long enough; when the position is past
    // the new version's end, as in the last case, playback restarts at 0.
    const Case cases[] = {
        {"A to R", &ReferencePlaybackTest::source, Side::source, &ReferencePlaybackTest::reference,
         Side::reference, early, early},
        {"R to B", &ReferencePlaybackTest::reference, Side::reference, &ReferencePlaybackTest::processed,
         Side::processed, early, early},
        {"B to R past R's end: R from its start", &ReferencePlaybackTest::processed, Side::processed,
         &ReferencePlaybackTest::reference, Side::reference, late, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        heard.clear();
        transport.setPlayState (PlayState::Stopped);
        renderThrough (transport, blockLength);
        transport.setPosition (0.0);
        play (this->*c.playedBefore, c.sideBefore);

        const auto rendered =
            renderThrough (transport, c.changeAt + 4 * tenMilliseconds,
                           [&] (int start)
                           {
                               if (start != c.changeAt)
                                   return;
                               noteWhatIsHeard();
                               transport.setCurrentBuffer (this->*c.playedAfter, c.sideAfter);
                               noteWhatIsHeard();
                               // Checked right after the switch, before the next block is
                               // rendered.
                               EXPECT_EQ (transport.getPosition(), (double) c.expectedPosition);
                           });
        // After the remaining four 480-sample spans, the position has moved on by exactly 1920
        // samples from where the new version began.
        EXPECT_EQ (transport.getPosition(), (double) (c.expectedPosition + 4 * tenMilliseconds));

        // Each version heard around the change, played alone at its gain where it was heard.
        float allowed = 0.0f;
        // Each version is played alone around both the change point and the point where the new
        // version starts, since in the last case R is heard from 0 while B was heard at 78400;
        // max(0, ...) keeps the window start non-negative when that point is 0.
        for (const auto& [buffer, gain] : heard)
            for (const int at : {c.changeAt, c.expectedPosition})
                allowed = std::max (allowed,
                                    largestStep (playedAlone (buffer, gain, at + 4 * tenMilliseconds),
                                                 std::max (0, at - tenMilliseconds), at + tenMilliseconds));

        // Exactly one change, so exactly the versions before and after it are recorded.
        ASSERT_EQ (heard.size(), 2u);
        EXPECT_LE (largestStep (rendered, c.changeAt - tenMilliseconds, c.changeAt + tenMilliseconds),
                   allowed);
    }
}

} // namespace tarnwell

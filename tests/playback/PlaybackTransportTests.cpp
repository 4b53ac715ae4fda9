/*
 * Exercises PlaybackTransport on its own, with the test thread rendering blocks through renderInto
 * in place of the audio thread. The tests cover position advance and gain, which play states
 * sound, loop wrapping, and the deferred freeing of replaced buffers. They also cover seeks that
 * land during a block, switching between source, processed and reference sides of different
 * lengths, the new-block flag, and the step derived from the source and device rates.
 * setInsideBlockHook and setSwitchHook run test code partway through a render or a side switch, to
 * stand in for the other thread acting at that moment.
 */
#include "engine/Processor.h"
#include "playback/PlaybackTransport.h"
#include "playback/RenderedBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tarnwell
{
namespace
{
    using test::Block;
    using test::isSilent;
    using test::plays;
    using test::renderInto;

    /** A ramp per channel, each channel distinct, well below full scale. */
    AudioBufferPtr ramp (int channels, int length, float offset = 0.0f)
    {
        // For example, channel 1 at sample 100 holds 0.2 + 0.01 = 0.21. The offset shifts the
        // whole buffer, so the side-switch tests can tell two ramps apart.
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer->setSample (c, i, offset + 0.1f * (float) (c + 1) + 0.0001f * (float) i);
        return buffer;
    }

    /** Counts the deletions of the buffers it makes. */
    struct CountedBuffers
    {
        // Fills each channel with one constant level, so the first sample of a block tells which
        // buffer was played. The deleter counts each free.
        AudioBufferPtr make (int length, float level)
        {
            auto* buffer = new juce::AudioBuffer<float> (2, length);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer->getWritePointer (c), level, length);
            return AudioBufferPtr (buffer,
                                   [this] (juce::AudioBuffer<float>* doomed)
                                   {
                                       ++deleted;
                                       delete doomed;
                                   });
        }

        // A plain int is enough because every deletion in these tests runs on the test thread.
        int deleted = 0;
    };

    /** A transport without a processor or a device rate plays at the buffer's own rate;
        the test renders blocks itself, standing in for the audio thread. */
    class PlaybackTransportTest : public ::testing::Test
    {
    protected:
        Block renderBlock (int length = 64, int outputs = 2)
        {
            return renderInto (
                length, outputs,
                [&] (float* const* outputChannels)
                { transport.renderNextBlock (outputChannels, outputs, length, deviceSampleRate); });
        }

        // The buffer is set before the state changes to Playing.
        void startPlaying (AudioBufferPtr buffer)
        {
            transport.setCurrentBuffer (std::move (buffer));
            transport.setPlayState (PlayState::Playing);
        }

        PlaybackTransport transport;
        // Stays 0.0 unless a test sets a device rate; the step test sets 48000.
        double deviceSampleRate = 0.0;
    };
} // namespace

TEST_F (PlaybackTransportTest, PlaysTheBufferFromThePositionAtTheGainAndMovesOn)
{
    const auto buffer = ramp (2, 4000);
    startPlaying (buffer);
    transport.setPosition (100.0);
    transport.setGain (0.5f);

    // 64 samples from 100 move the position to 164; the next 32 move it to 196. The counter grows
    // by one per rendered block.
    EXPECT_TRUE (plays (renderBlock (64), *buffer, 100, 0.5f));
    EXPECT_EQ (transport.getPosition(), 164.0);
    EXPECT_EQ (transport.getBlockCounter(), 1);

    EXPECT_TRUE (plays (renderBlock (32), *buffer, 164, 0.5f)) << "the next block carries on";
    EXPECT_EQ (transport.getPosition(), 196.0);
    EXPECT_EQ (transport.getBlockCounter(), 2);
}

TEST_F (PlaybackTransportTest, OnlyPlayingMakesSoundOrMovesThePosition)
{
    struct Case
    {
        PlayState state;
        bool withBuffer;
        bool sounds;
    };
    const Case cases[] = {
        {PlayState::Stopped, true, false},
        {PlayState::Paused, true, false},
        {PlayState::Playing, false, false},
        {PlayState::Playing, true, true},
    };

    for (const auto& c : cases)
    {
        PlaybackTransport fresh;
        fresh.setCurrentBuffer (c.withBuffer ? ramp (2, 4000) : nullptr);
        fresh.setPlayState (c.state);
        fresh.setPosition (500.0);

        // The outputs are pre-filled with 1.0, so a silent result shows the transport wrote zeros
        // rather than leaving the buffers untouched.
        std::vector<float> left (64, 1.0f), right (64, 1.0f);
        float* outputs[] = {left.data(), right.data()};
        fresh.renderNextBlock (outputs, 2, 64, 0.0);

        const bool silent = std::all_of (left.begin(), left.end(), [] (float s) { return s == 0.0f; }) &&
                            std::all_of (right.begin(), right.end(), [] (float s) { return s == 0.0f; });
        SCOPED_TRACE ((int) c.state);
        SCOPED_TRACE (c.withBuffer);
        EXPECT_EQ (silent, !c.sounds);
        // A sounding block moves the position from 500 to 564.
        EXPECT_EQ (fresh.getPosition(), c.sounds ? 564.0 : 500.0);
        EXPECT_EQ (fresh.getBlockCounter(), c.sounds ? 1 : 0);
    }
}

TEST_F (PlaybackTransportTest, TheLoopRangeWrapsBackToItsStartAndLoopingOffKeepsTheRange)
{
    const auto buffer = ramp (2, 1000);
    startPlaying (buffer);
    // Fractions of the 1000-sample buffer: samples 100 to 200.
    transport.setLoopRange (0.1, 0.2);
    transport.setPosition (180.0);

    // The block plays 180 to 243 and leaves the position at 244, past the end at 200.
    EXPECT_TRUE (plays (renderBlock (64), *buffer, 180)) << "the block that crosses the end plays on";
    EXPECT_EQ (transport.getPosition(), 244.0);
    // The next block folds back to 100 before playing, so it plays 100 to 163 and leaves the
    // position at 164.
    EXPECT_TRUE (plays (renderBlock (64), *buffer, 100)) << "the next one starts at the loop's start";
    EXPECT_EQ (transport.getPosition(), 164.0);

    // Turning looping off clears only the enabled flag; the range stays at 0.1 to 0.2.
    transport.setLoopSelection (false);
    EXPECT_FALSE (transport.getLoopRange().enabled);
    EXPECT_EQ (transport.getLoopRange().start, 0.1);
    EXPECT_EQ (transport.getLoopRange().end, 0.2);
    transport.setPosition (300.0);
    EXPECT_TRUE (plays (renderBlock (64), *buffer, 300)) << "without looping the range is ignored";
}

TEST_F (PlaybackTransportTest, AReplacedBufferIsFreedOnTheMessageThreadOnceTheAudioThreadHasFadedFromIt)
{
    CountedBuffers buffers;
    startPlaying (buffers.make (4000, 0.25f));

    // The message thread swaps the buffer while the audio thread is inside a block.
    transport.setInsideBlockHook ([&] { transport.setCurrentBuffer (buffers.make (4000, 0.5f)); });
    const auto block = renderBlock();
    transport.setInsideBlockHook ({});

    // 0.25 is the first buffer's level, so the swap did not affect the block already under way.
    EXPECT_EQ (block[0][0], 0.25f) << "the block in progress plays the buffer it started with";
    EXPECT_EQ (buffers.deleted, 0) << "the audio thread never frees a buffer";
    // The replaced buffer is parked as retired rather than freed.
    EXPECT_EQ (transport.getNumRetiredBuffers(), 1u);

    // The first poll keeps it, because the next block still crossfades from it.
    EXPECT_TRUE (transport.hasNewBlock());
    EXPECT_EQ (buffers.deleted, 0) << "the next block still fades from it";

    // A 512-sample block: its first sample lies between the two levels, and its last is the new
    // level alone.
    const auto fade = renderBlock (512);
    EXPECT_GT (fade[0][0], 0.25f);
    EXPECT_LT (fade[0][0], 0.5f);
    EXPECT_EQ (fade[0][511], 0.5f) << "the crossfade is over within the block";
    EXPECT_TRUE (transport.hasNewBlock());
    EXPECT_EQ (buffers.deleted, 1) << "the poll after the crossfade lets it go";
    EXPECT_EQ (transport.getNumRetiredBuffers(), 0u);

    // Paused, the audio thread holds nothing: a replaced buffer goes at once.
    transport.setPlayState (PlayState::Paused);
    // A paused render leaves nothing held by the audio thread, so the next replacement frees the
    // 0.5 buffer inside setCurrentBuffer itself.
    renderBlock();
    transport.setCurrentBuffer (buffers.make (4000, 0.75f));
    EXPECT_EQ (buffers.deleted, 2);
    EXPECT_EQ (transport.getNumRetiredBuffers(), 0u);
    transport.setPlayState (PlayState::Playing);
    // Starting from Paused plays the 0.75 buffer at once, with no crossfade.
    EXPECT_EQ (renderBlock()[0][0], 0.75f) << "sound that starts has nothing to fade from";
}

TEST_F (PlaybackTransportTest, ASeekThatLandsInsideABlockWinsOverTheBlocksOwnAdvance)
{
    const auto buffer = ramp (2, 4000);
    startPlaying (buffer);
    renderBlock();

    // A click on the waveform while the audio thread is inside a block.
    transport.setInsideBlockHook ([this] { transport.seek (1000.0); });
    // Without the seek, the block would have left the position at 128; the seek from the hook
    // wins, so the position is 1000.
    renderBlock();
    transport.setInsideBlockHook ({});

    EXPECT_EQ (transport.getPosition(), 1000.0);
    EXPECT_TRUE (plays (renderBlock(), *buffer, 1000)) << "playback goes on from the click";
}

TEST_F (PlaybackTransportTest,
        ABlockInTheMiddleOfASwitchToAShorterReferenceNeverPlaysTheOldVersionFromItsStart)
{
    const auto processed = ramp (2, 4000);
    const auto reference = ramp (2, 1000, 0.5f);
    // The side argument tells the transport which version the buffer is; here it is B, the
    // processed side.
    transport.setCurrentBuffer (processed, PlaybackTransport::Side::processed);
    transport.setPlayState (PlayState::Playing);
    // 3000 lies beyond the reference's 1000 samples.
    transport.setPosition (3000.0);
    renderBlock();

    // The audio thread renders a block while the switch is under way.
    Block inBetween;
    // The hook renders a whole block while the switch is in progress, as the audio thread could.
    transport.setSwitchHook ([&] { inBetween = renderBlock(); });
    transport.setCurrentBuffer (reference, PlaybackTransport::Side::reference);
    transport.setSwitchHook ({});

    ASSERT_FALSE (inBetween.empty());
    // The block rendered mid-switch must not be B replayed from sample 0.
    EXPECT_FALSE (plays (inBetween, *processed, 0)) << "B jumped back to its start";
    EXPECT_EQ (transport.getPosition(), 0.0) << "R, shorter, starts from its start";
    EXPECT_EQ (transport.getCurrentBuffer(), reference);
}

TEST_F (PlaybackTransportTest, BackFromALongerReferenceAShorterVersionPlaysFromItsStart)
{
    // One transport serves both iterations; each iteration stops it at the end.
    for (const auto side : {PlaybackTransport::Side::source, PlaybackTransport::Side::processed})
    {
        SCOPED_TRACE (side == PlaybackTransport::Side::source ? "A" : "B");
        const auto version = ramp (2, 1000);
        const auto reference = ramp (2, 4000, 0.5f);
        transport.setCurrentBuffer (reference, PlaybackTransport::Side::reference);
        transport.setPlayState (PlayState::Playing);
        transport.setPosition (3000.0);
        renderBlock();

        // Switching from position 3000 to a 1000-sample version resets the position to 0.
        transport.setCurrentBuffer (version, side);
        EXPECT_EQ (transport.getPosition(), 0.0);

        // The reference fades out within the first 5 ms; the version plays from its start.
        const auto block = renderBlock (512);
        // The first 256 samples cover the reference's fade-out; the rest must match the version
        // from sample 256.
        const int afterFade = 256;
        Block rest;
        for (const auto& channel : block)
            rest.emplace_back (channel.begin() + afterFade, channel.end());
        EXPECT_TRUE (plays (rest, *version, afterFade));

        // Stopping and rendering leaves nothing playing, so the next iteration's switch starts
        // clean.
        transport.setPlayState (PlayState::Stopped);
        renderBlock();
    }
}

TEST_F (PlaybackTransportTest, SeeksCountAsBlocksAndNegativePositionsClampToTheStart)
{
    EXPECT_FALSE (transport.hasNewBlock());
    // A negative seek clamps to 0 and still raises the new-block flag, which a single poll
    // consumes.
    transport.seek (-20.0);
    EXPECT_EQ (transport.getPosition(), 0.0);
    EXPECT_TRUE (transport.hasNewBlock());
    EXPECT_FALSE (transport.hasNewBlock());
}

TEST_F (PlaybackTransportTest, TheSourceRateOverTheDeviceRateSetsTheStep)
{
    // The processor is used here only to supply the source rate.
    Processor processor;
    processor.sampleRate.store (96000.0);
    transport.setProcessor (&processor);
    // 96000 / 48000 gives a step of 2, so 64 output samples consume 128 source samples: 10 + 128 =
    // 138.
    deviceSampleRate = 48000.0;

    const auto buffer = ramp (1, 4000);
    startPlaying (buffer);
    transport.setPosition (10.0);
    const auto block = renderBlock (64, 1);

    EXPECT_EQ (transport.getPosition(), 138.0);
    // Output 5 reads source sample 10 + 5 × 2 = 20.
    EXPECT_NEAR (block[0][5], buffer->getSample (0, 20) / 1.414213562373095, 1.0e-6)
        << "every second source sample, interpolated and 3 dB quieter";
}

} // namespace tarnwell

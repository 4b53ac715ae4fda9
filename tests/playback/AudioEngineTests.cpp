/*
 * Tests for AudioEngine. Built with false, it opens no device, renders silence and logs its start
 * and end. While a NullOutputDevice is alive, it opens a device named "Null output" at 44100 Hz,
 * which drives blocks on its own thread. The engine takes each block from the attached
 * PlayerComponent, whose block counter advances only while it plays, and either object may be
 * destroyed first. BlockCounter is a second callback on the same device and serves as a clock that
 * runs whether or not the player counts; engineBlock calls the engine's callback directly on the
 * test thread.
 */
#include "playback/PlayerFixture.h"
#include "support/DiagnosticCapture.h"
#include "support/NullOutputDevice.h"
#include "waveform/WaveFormView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace tarnwell
{
namespace
{
    using test::NullOutputDevice;

    /** Another callback on the engine's device, counting the device's blocks. */
    class BlockCounter final : public juce::AudioIODeviceCallback
    {
    public:
        // Runs on the device's audio thread beside the engine's own callback, so the count shows
        // the device is delivering blocks even while the player counts none.
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        /** Waits until the device has delivered count more blocks. */
        bool waitForMoreBlocks (int count) const
        {
            // The target is relative to the count at the time of the call, so blocks from before
            // the wait never satisfy it; blocks is atomic because the audio thread increments it
            // while the test thread reads it.
            const int target = blocks.load() + count;
            return test::waitFor ([this, target] { return blocks.load() >= target; });
        }

        std::atomic<int> blocks{0};
    };

    // Both channels rise from 0.25 towards 0.75 (sample i of 4000 holds 0.25 + 0.5 * i / 4000), so
    // no sample is zero and silence is never mistaken for played audio.
    juce::AudioBuffer<float> quietRamp (int length)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, 0.25f + 0.5f * (float) i / (float) length);
        return buffer;
    }

    /** Renders one block through the engine's own callback. */
    std::vector<float> engineBlock (AudioEngine& engine, int length = 32)
    {
        // Both channels start at 1.0, so an all-zero result proves the engine wrote silence rather
        // than leaving the block untouched.
        std::vector<float> left ((size_t) length, 1.0f), right ((size_t) length, 1.0f);
        float* outputs[] = {left.data(), right.data()};
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, length, {});
        // Right is appended after left: with the default length of 32, index 0 is the first left
        // sample and index 32 the first right one.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    bool allZero (const std::vector<float>& samples)
    {
        return std::all_of (samples.begin(), samples.end(), [] (float s) { return s == 0.0f; });
    }

    class EngineWithPlayerTest : public test::PlayerFixture
    {
    };
} // namespace

TEST (AudioEngine, WithoutADeviceItRunsSilentAndLogsItsLife)
{
    test::DiagnosticCapture log;
    {
        AudioEngine engine (false);
        EXPECT_EQ (engine.getDeviceManager().getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (engine.getDeviceSampleRate(), 44100.0);
        EXPECT_EQ (engine.getPlayer(), nullptr);
        EXPECT_TRUE (allZero (engineBlock (engine)));
    }
    // Checked after the inner scope so the destructor's line is in the capture; the log must hold
    // exactly these two lines and nothing else.
    EXPECT_EQ (log.lines(), (std::vector<std::string>{"Audio engine initialized", "Audio engine shutdown"}));
}

TEST_F (EngineWithPlayerTest, RendersThroughTheAttachedPlayerAndIsSilentWithoutIt)
{
    loadSource (quietRamp (4000));
    player.enableButtons (false, true);
    press (player.getPlayButton());

    EXPECT_EQ (engine.getPlayer(), &player);
    const auto playing = engineBlock (engine);
    // The first rendered sample of each channel equals sample 0 of the matching source channel,
    // with no fade or gain change.
    EXPECT_EQ (playing[0], processor.getSourceBuffer()->getSample (0, 0));
    EXPECT_EQ (playing[32], processor.getSourceBuffer()->getSample (1, 0));
    // One call to the engine's callback counts as one player block.
    EXPECT_EQ (player.getBlockCounter(), 1);

    engine.setPlayer (nullptr);
    EXPECT_TRUE (allZero (engineBlock (engine)));
    // Once detached, the engine neither renders from the player nor advances its counter.
    EXPECT_EQ (player.getBlockCounter(), 1);
}

TEST_F (EngineWithPlayerTest, WhicheverGoesFirstTheOtherIsLeftSafe)
{
    auto engineFirst = std::make_unique<AudioEngine> (false);
    auto playerAfter = std::make_unique<PlayerComponent>();
    engineFirst->setPlayer (playerAfter.get());
    // The engine is destroyed before the player it still points to, and the player must survive
    // that and be destroyed afterwards.
    engineFirst.reset();
    playerAfter.reset();

    auto engineAfter = std::make_unique<AudioEngine> (false);
    auto playerFirst = std::make_unique<PlayerComponent>();
    engineAfter->setPlayer (playerFirst.get());
    // Destroying an attached player clears the engine's pointer, so later blocks render silence
    // instead of calling into a destroyed object.
    playerFirst.reset();
    EXPECT_EQ (engineAfter->getPlayer(), nullptr);
    EXPECT_TRUE (allZero (engineBlock (*engineAfter)));
}

//==============================================================================
TEST (AudioEngineOnNullOutput, OpensTheDeviceAndCountsBlocksWhilePlayingOnly)
{
    // Kept alive for the whole test so that the engine's device manager finds and opens the null
    // output.
    const NullOutputDevice nullOutput;
    test::DiagnosticCapture log;
    test::TemporaryFolder folder;
    Processor processor;
    const auto file = folder.file ("source.wav");
    test::writeAudioFile (file, quietRamp (44100), 44100.0);
    processor.loadFile (file);

    auto engine = std::make_unique<AudioEngine>();
    auto* device = engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Null output");
    EXPECT_EQ (engine->getDeviceSampleRate(), 44100.0);
    EXPECT_TRUE (log.contains ("Null output"));
    // The log records the device's name and its buffer size in samples.
    EXPECT_TRUE (log.contains (std::to_string (device->getCurrentBufferSizeSamples())));

    BlockCounter deviceBlocks;
    engine->getDeviceManager().addAudioCallback (&deviceBlocks);

    PlayerComponent player;
    player.setProcessor (&processor);
    engine->setPlayer (&player);

    // Attached but stopped: the device runs, nothing is counted.
    ASSERT_TRUE (deviceBlocks.waitForMoreBlocks (5));
    EXPECT_EQ (player.getBlockCounter(), 0);

    player.enableButtons (false, true);
    player.togglePlayback();
    ASSERT_TRUE (test::waitFor ([&player] { return player.getBlockCounter() >= 20; }));

    player.pause();
    ASSERT_TRUE (deviceBlocks.waitForMoreBlocks (2)); // a block begun before the pause may still count
    const int whenPaused = player.getBlockCounter();
    // Twenty more device blocks with an unchanged counter show that pausing stops counting rather
    // than merely slowing it.
    ASSERT_TRUE (deviceBlocks.waitForMoreBlocks (20));
    EXPECT_EQ (player.getBlockCounter(), whenPaused);

    // Playing again restarts counting without detaching the player or reopening the device.
    player.play();
    ASSERT_TRUE (test::waitFor ([&] { return player.getBlockCounter() >= whenPaused + 20; }));

    // Removed before the engine goes, so the device manager holds no pointer to deviceBlocks when
    // it is torn down.
    engine->getDeviceManager().removeAudioCallback (&deviceBlocks);
    engine.reset();
    EXPECT_TRUE (log.contains ("Audio engine shutdown"));
}

TEST (AudioEngineOnNullOutput, QuittingWhilePlayingAndDrawingStopsTheAudioFirst)
{
    const NullOutputDevice nullOutput;
    test::TemporaryFolder folder;
    const auto file = folder.file ("source.wav");
    test::writeAudioFile (file, quietRamp (200000), 44100.0);

    // Created and destroyed in the application's order: processor, engine, then
    // the screen with the player and the views; the engine goes first.
    auto processor = std::make_unique<Processor>();
    processor->loadFile (file);
    auto engine = std::make_unique<AudioEngine>();
    auto player = std::make_unique<PlayerComponent>();
    auto view = std::make_unique<WaveFormView>();
    player->setProcessor (processor.get());
    engine->setPlayer (player.get());

    player->enableButtons (false, true);
    player->togglePlayback();
    // The waveform overview runs alongside playback, so shutdown happens while both audio and
    // drawing are active.
    view->startOverview (processor->getSourceBuffer(), processor->sampleRate.load());
    ASSERT_TRUE (test::waitFor ([&player] { return player->getBlockCounter() >= 10; }));

    engine.reset();
    // Snapshot taken right after the engine is gone; destroying the processor next must not
    // produce another block, which shows the audio stopped with the engine, before the data it
    // reads was freed.
    const int afterEngine = player->getBlockCounter();
    processor.reset();
    EXPECT_EQ (player->getBlockCounter(), afterEngine);
    view.reset();
    player.reset();
}

TEST (AudioEngineOnNullOutput, APlayerDestroyedWhilePlayingLeavesTheEngineRunningSilent)
{
    const NullOutputDevice nullOutput;
    test::TemporaryFolder folder;
    Processor processor;
    const auto file = folder.file ("source.wav");
    test::writeAudioFile (file, quietRamp (44100), 44100.0);
    processor.loadFile (file);

    AudioEngine engine;
    BlockCounter deviceBlocks;
    engine.getDeviceManager().addAudioCallback (&deviceBlocks);

    auto player = std::make_unique<PlayerComponent>();
    player->setProcessor (&processor);
    engine.setPlayer (player.get());
    player->enableButtons (false, true);
    player->togglePlayback();
    ASSERT_TRUE (test::waitFor ([&player] { return player->getBlockCounter() >= 10; }));

    // Destroyed while the device is still calling the engine.
    player.reset();

    // The engine drops the pointer and keeps running: the device delivers ten more blocks with no
    // player attached.
    EXPECT_EQ (engine.getPlayer(), nullptr);
    EXPECT_TRUE (deviceBlocks.waitForMoreBlocks (10));
    engine.getDeviceManager().removeAudioCallback (&deviceBlocks);
}

} // namespace tarnwell

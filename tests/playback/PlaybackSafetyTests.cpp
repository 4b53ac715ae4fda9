/*
 * Checks that buffers replaced during playback are freed on the message thread, and only after the
 * audio thread has finished with them, while rendering never produces non-finite or
 * over-full-scale samples. The test's own thread plays the message thread. It replaces buffers and
 * polls hasNewBlock, while AudioThread renders the same PlayerComponent on a second std::thread.
 * Deletions records each buffer's deletion and the thread it ran on, through the custom deleter
 * that trackedBuffer installs. Once the worker is stopped, the test thread renders blocks itself
 * so that the buffers the worker last played can be let go. The second test has load and
 * processing jobs replace the buffers while one thread plays them and WaveFormView overviews draw
 * them. Weak pointers then show that the old buffers were freed once every reader moved on.
 */
#include "playback/PlayerFixture.h"
#include "waveform/WaveFormView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tarnwell
{
namespace
{
    /** Counts the buffers deleted, and those deleted off the message thread. */
    struct Deletions
    {
        // Counts every deletion that goes through the deleter; it is compared with the number of
        // buffers handed to the player.
        std::atomic<int> total{0};
        std::atomic<int> offMessageThread{0};
        // Captured when Deletions is constructed, so it names whichever thread builds it; in the
        // tests that is the test thread, standing in for the message thread.
        const std::thread::id messageThread = std::this_thread::get_id();
    };

    // Samples are level times a sine, so their magnitude never exceeds level. The deleter holds
    // deletions by reference, so the Deletions object must outlive every buffer made with it.
    AudioBufferPtr trackedBuffer (Deletions& deletions, int length, float level)
    {
        auto* buffer = new juce::AudioBuffer<float> (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer->setSample (c, i, level * std::sin (0.01f * (float) i));

        return AudioBufferPtr (buffer,
                               [&deletions] (juce::AudioBuffer<float>* doomed)
                               {
                                   // Any deletion on a thread other than the one that built
                                   // deletions counts as off the message thread.
                                   if (std::this_thread::get_id() != deletions.messageThread)
                                       ++deletions.offMessageThread;
                                   ++deletions.total;
                                   delete doomed;
                               });
    }

    /** Stands in for the device's thread: renders blocks until stopped, and
        counts samples that no buffer of the test could have produced. */
    class AudioThread
    {
    public:
        explicit AudioThread (PlayerComponent& playerToRender)
            : player (playerToRender)
            , thread ([this] { run(); })
        {
        }

        // Joining here means an ASSERT that leaves the test scope early still stops and joins the
        // worker.
        ~AudioThread() { stop(); }

        void stop()
        {
            running.store (false);
            // stop may run twice (explicitly, then from the destructor); joinable makes the second
            // call a no-op. The worker checks running only between blocks, so join waits for the
            // block in progress.
            if (thread.joinable())
                thread.join();
        }

        int blocksRendered() const { return blocks.load(); }
        int strangeSamples() const { return strange.load(); }

    private:
        void run()
        {
            // Fixed 128-sample stereo blocks, allocated once, before the loop starts.
            std::vector<float> left (128), right (128);
            float* outputs[] = {left.data(), right.data()};

            while (running.load())
            {
                player.renderNextBlock (outputs, 2, 128);
                // A sample is strange if it is NaN or infinite, or above 1.0 in magnitude. The
                // test's buffers peak at 0.9 and no gain it sets exceeds 1.0.
                for (const auto* channel : outputs)
                    for (int j = 0; j < 128; ++j)
                        if (!std::isfinite (channel[j]) || std::abs (channel[j]) > 1.0f)
                            ++strange;
                ++blocks;
            }
        }

        PlayerComponent& player;
        std::atomic<bool> running{true};
        std::atomic<int> blocks{0};
        std::atomic<int> strange{0};
        // Declared last, so the player reference and the atomics are initialised before the new
        // thread starts run().
        std::thread thread;
    };

    class PlaybackSafetyTest : public test::PlayerFixture
    {
    };
} // namespace

TEST_F (PlaybackSafetyTest, ReplacedBuffersAreFreedOnTheMessageThreadOnlyOnceTheAudioThreadIsDone)
{
    Deletions deletions;
    constexpr int replacements = 300;
    player.enableButtons (true, true);

    {
        AudioThread audio (player);

        for (int i = 0; i < replacements; ++i)
        {
            // Each buffer has its own length: i = 0 gives 2000 samples and i = 299 gives 13063.
            // Replacing leaves the previous buffer for the player to retire.
            player.setCurrentBuffer (trackedBuffer (deletions, 2000 + 37 * i, 0.9f));

            // Cycles through six transport actions, so each replacement races a different call
            // against the rendering thread.
            switch (i % 6)
            {
                case 0:
                    player.play();
                    break;
                case 1:
                    player.seek (11.0 * i);
                    break;
                case 2:
                    // The start stays below the end of 0.6: i = 2 gives 0.102 and i = 296 gives
                    // 0.396.
                    player.setLoopRange (0.1 + 0.001 * i, 0.6);
                    break;
                case 3:
                    // This case runs for i = 3, 9, 15, 21 and so on; i % 4 == 1 holds only at 9,
                    // 21 and so on, so looping toggles each time the case comes round.
                    player.setLoopSelection (i % 4 == 1);
                    break;
                case 4:
                    // Knob values run from 0.308 (i = 4) to 0.896 (i = 298). The test calls the
                    // listener itself, as a knob move would.
                    player.getVolumeKnob().setValue (0.3f + 0.002f * (float) i);
                    player.knobValueChanged (&player.getVolumeKnob());
                    break;
                default:
                    player.togglePlayback();
                    break;
            }

            // Polling on this thread is where buffers the audio thread has finished with can be
            // let go, so frees happen while the worker still renders.
            player.hasNewBlock();
            std::this_thread::yield();
        }

        player.play();
        // After the last replacement, the final buffer must actually be rendered. More than 200
        // blocks gives the worker time to move off every earlier buffer.
        ASSERT_TRUE (test::waitFor ([&audio] { return audio.blocksRendered() > 200; }));
        audio.stop();
        EXPECT_EQ (audio.strangeSamples(), 0);
    }

    // The worker's blocks advanced the player's counter.
    EXPECT_GT (player.getBlockCounter(), 0);

    // What the audio thread last heard stays until a later block has faded from
    // it to the current buffer; this thread now stands in for the audio thread.
    renderBlock (1024);
    renderBlock (1024);
    player.hasNewBlock();
    // Every buffer except the one still current has gone: 300 - 1 = 299.
    EXPECT_EQ (deletions.total.load(), replacements - 1);
    // Clearing the current buffer leaves it for one more block and one poll, after which the count
    // reaches all 300.
    player.setCurrentBuffer (nullptr);
    renderBlock (1024);
    player.hasNewBlock();
    EXPECT_EQ (deletions.total.load(), replacements);
    // No deletion ran on the worker or during the test thread's own renders, since all of them
    // were on the counted thread.
    EXPECT_EQ (deletions.offMessageThread.load(), 0);
}

TEST_F (PlaybackSafetyTest, JobsReplaceTheBuffersWhileTheyArePlayedAndDrawn)
{
    // One second of stereo signal at 44100 Hz.
    loadSource (test::makeTestSignal (2, 44100, 44100.0));
    // B gets a copy of the source, so there is a processed buffer to play before the job replaces
    // it.
    processor.replaceProcessedBuffer (
        std::make_shared<juce::AudioBuffer<float>> (*processor.getSourceBuffer()));
    // Weak pointers watch the first buffers without keeping them alive; at the end they expire
    // only if every holder has let go.
    const std::weak_ptr<juce::AudioBuffer<float>> firstSource = processor.getSourceBuffer();
    const std::weak_ptr<juce::AudioBuffer<float>> firstProcessed = processor.getProcessedBuffer();

    WaveFormView sourceView, processedView;
    player.enableButtons (true, true);
    // B, then PLAY, so the worker starts on the processed buffer.
    press (player.getProcessedButton());
    press (player.getPlayButton());

    {
        AudioThread audio (player);

        // The processing job replaces the processed buffer that B plays and the
        // lower view draws.
        processedView.startOverview (processor.getProcessedBuffer(), 44100.0);
        ASSERT_TRUE (processor.startProcessing());
        processor.waitUntilIdle();
        EXPECT_NE (processor.getProcessedBuffer(), firstProcessed.lock());

        // A load replaces the source that A plays and the upper view draws.
        const auto second = folder.file ("second.wav");
        // A mono file of 30000 samples, so the new source is easy to tell from the first.
        test::writeAudioFile (second, test::makeTestSignal (1, 30000, 44100.0, 0.5f, 7), 44100.0);
        // Switching to A first makes the load replace the buffer that is being played.
        press (player.getSourceButton());
        sourceView.startOverview (processor.getSourceBuffer(), 44100.0);
        processor.setPathToLoad (second.getFullPathName());
        ASSERT_TRUE (processor.startLoad());
        processor.waitUntilIdle();
        EXPECT_EQ (processor.getSourceBuffer()->getNumSamples(), 30000);

        // More than 50 blocks gives the worker time to render from the replaced buffers.
        ASSERT_TRUE (test::waitFor ([&audio] { return audio.blocksRendered() > 50; }));
        audio.stop();
        EXPECT_EQ (audio.strangeSamples(), 0);
    }

    // Each view finishes the overview of the buffer it was given, even though the processor no
    // longer holds that buffer.
    sourceView.waitForOverview();
    processedView.waitForOverview();
    EXPECT_EQ (sourceView.getOverviewState(), OverviewState::Drawn);
    EXPECT_EQ (processedView.getOverviewState(), OverviewState::Drawn);
    EXPECT_GT (player.getBlockCounter(), 0);

    // Once the readers move on to the new buffers, the old ones go: the audio
    // thread (here this one) lets go of what it played in its next block.
    player.reset();
    renderBlock();
    player.hasNewBlock();
    // Fresh overviews on the current buffers make the views let go of the first ones.
    sourceView.startOverview (processor.getSourceBuffer(), 44100.0);
    processedView.startOverview (processor.getProcessedBuffer(), 44100.0);
    sourceView.waitForOverview();
    processedView.waitForOverview();
    // Expiry shows that no holder is left: not the processor, the player, the transport or either
    // view.
    EXPECT_TRUE (firstSource.expired());
    EXPECT_TRUE (firstProcessed.expired());
}

} // namespace tarnwell

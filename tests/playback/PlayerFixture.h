#pragma once

#include "playback/AudioEngine.h"
#include "playback/FakePlayerHost.h"
#include "playback/PlayerComponent.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell::test
{

/** A player wired to a processor and to an engine without a device; the test
    renders blocks itself, standing in for the audio thread. */
class PlayerFixture : public ::testing::Test
{
protected:
    using Block = std::vector<std::vector<float>>;

    PlayerFixture()
    {
        player.setProcessor (&processor);
        engine.setPlayer (&player);
    }

    /** Loads buffer into the processor as its source, through a WAV file. */
    void loadSource (const juce::AudioBuffer<float>& buffer, double sampleRate = 44100.0)
    {
        const auto file = folder.file ("source" + juce::String (++filesWritten) + ".wav");
        writeAudioFile (file, buffer, sampleRate);
        processor.loadFile (file);
    }

    /** Renders one block as the engine would. */
    Block renderBlock (int length = 64, int outputs = 2)
    {
        Block block ((size_t) outputs, std::vector<float> ((size_t) length, 1.0f));
        std::vector<float*> pointers;
        for (auto& channel : block)
            pointers.push_back (channel.data());
        player.renderNextBlock (pointers.data(), outputs, length);
        return block;
    }

    static bool isSilent (const Block& block)
    {
        for (const auto& channel : block)
            for (const float sample : channel)
                if (sample != 0.0f)
                    return false;
        return true;
    }

    /** Whether each channel of block holds buffer's samples from start on (channel 0 for extra channels). */
    static bool plays (const Block& block, const juce::AudioBuffer<float>& buffer, int start,
                       float gain = 1.0f)
    {
        for (size_t c = 0; c < block.size(); ++c)
        {
            const int sourceChannel = (int) c < buffer.getNumChannels() ? (int) c : 0;
            for (size_t j = 0; j < block[c].size(); ++j)
                if (block[c][j] != gain * buffer.getSample (sourceChannel, start + (int) j))
                    return false;
        }
        return true;
    }

    void press (TWButton& button) { player.buttonClicked (&button); }

    TemporaryFolder folder;
    Processor processor;
    AudioEngine engine{false};
    FakePlayerHost host;
    PlayerComponent player{&host};
    int filesWritten = 0;
};

} // namespace tarnwell::test

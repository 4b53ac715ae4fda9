#pragma once

#include "playback/AudioEngine.h"
#include "playback/FakePlayerHost.h"
#include "playback/PlayerComponent.h"
#include "playback/RenderedBlock.h"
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
        return renderInto (length, outputs,
                           [&] (float* const* outputChannels)
                           { player.renderNextBlock (outputChannels, outputs, length); });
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

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tarnwell::test
{

/** One rendered block: a vector of samples per output. */
using Block = std::vector<std::vector<float>>;

/** Renders one block of length samples into outputs channels, as the audio
    thread would; the outputs start filled with a value the renderer must
    overwrite. render is given the channel pointers. */
template <typename Render>
Block renderInto (int length, int outputs, Render&& render)
{
    Block block ((size_t) outputs, std::vector<float> ((size_t) length, 1.0f));
    std::vector<float*> pointers;
    for (auto& channel : block)
        pointers.push_back (channel.data());
    render (pointers.data());
    return block;
}

/** Whether each channel of block holds gain times buffer's samples from start
    on (channel 0 for outputs beyond the buffer's channels). */
inline bool plays (const Block& block, const juce::AudioBuffer<float>& buffer, int start, float gain = 1.0f)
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

inline bool isSilent (const Block& block)
{
    for (const auto& channel : block)
        for (const float sample : channel)
            if (sample != 0.0f)
                return false;
    return true;
}

} // namespace tarnwell::test

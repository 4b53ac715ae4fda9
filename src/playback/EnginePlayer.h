#pragma once

namespace tarnwell
{

class AudioEngine;

/** What the audio engine plays: it renders every block, and is told which
    engine plays it. The player panel is one; the engine knows it only through
    this, so the two classes do not include each other. */
class EnginePlayer
{
public:
    virtual ~EnginePlayer() = default;

    /** Set by AudioEngine::setPlayer, which is how the two are wired. Message thread. */
    virtual void setEngine (AudioEngine* newEngine) = 0;

    /** Renders one block into the device's outputs. Audio thread, called by the engine only. */
    virtual void renderNextBlock (float* const* outputs, int numOutputs, int numSamples) = 0;
};

} // namespace tarnwell

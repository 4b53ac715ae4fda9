/*
 * Drives the output device for playback. Each device callback goes to the attached player, or is
 * filled with silence when no player is attached. setPlayer swaps players while holding the device
 * manager's callback lock, and tells the old and new player which engine plays them, so the audio
 * thread never renders a player in the middle of a swap. The destructor detaches the player before
 * it removes the callback and closes the device.
 */
#include "playback/AudioEngine.h"

#include "common/DiagnosticLog.h"
#include "playback/EnginePlayer.h"

namespace tarnwell
{

AudioEngine::AudioEngine (bool openDefaultDevice)
    : playsOnADevice (openDefaultDevice)
{
    DiagnosticLog::line ("Audio engine initialized");
    // The callback is registered before any device opens, so the first block the device asks for
    // already comes through this engine.
    deviceManager.addAudioCallback (this);

    // Without a device the application plays nothing; PLAY then says so.
    if (openDefaultDevice)
        deviceManager.initialiseWithDefaultDevices (0, 2);
}

AudioEngine::~AudioEngine()
{
    DiagnosticLog::line ("Audio engine shutdown");
    setPlayer (nullptr);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void AudioEngine::setPlayer (EnginePlayer* newPlayer)
{
    // The device manager holds this lock around every callback, so taking it here
    // waits for a block in progress to end.
    const juce::ScopedLock lock (deviceManager.getAudioCallbackLock());

    // The previous player loses its engine only when a different one replaces it; setting the same
    // player again leaves it attached.
    if (auto* previous = player.load(); previous != nullptr && previous != newPlayer)
        previous->setEngine (nullptr);

    player.store (newPlayer);

    if (newPlayer != nullptr)
        newPlayer->setEngine (this);
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                    int numOutputChannels, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    if (auto* renderer = player.load())
    {
        renderer->renderNextBlock (outputChannelData, numOutputChannels, numSamples);
        return;
    }

    // Output channels that the device passes as null are skipped.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    if (const auto rate = device->getCurrentSampleRate(); rate > 0.0)
        deviceSampleRate.store (rate);

    DiagnosticLog::line (device->getName());
    DiagnosticLog::line (device->getCurrentBufferSizeSamples());
}

} // namespace tarnwell

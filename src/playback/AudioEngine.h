#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace tarnwell
{

class EnginePlayer;

/** Plays through the default output device: it owns the device manager and asks
    the attached player to render every block. Until a player is attached, and
    whenever no device could be opened, it is silent. */
class AudioEngine final : public juce::AudioIODeviceCallback
{
public:
    /** Opens the default output device (two channels, no inputs) unless told not
        to; a device that cannot be opened leaves the engine silent, not broken. */
    explicit AudioEngine (bool openDefaultDevice = true);

    /** Stops the device before anything else goes, so no block is rendered from a
        player or buffer that is being destroyed. */
    ~AudioEngine() override;

    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }

    /** Attaches the player that renders every block, or detaches it with nullptr,
        and gives the player this engine. Returns once the audio thread has left
        any block of the previous player. Message thread. */
    void setPlayer (EnginePlayer* newPlayer);

    /** Audio thread or message thread. */
    EnginePlayer* getPlayer() const { return player.load(); }

    /** Whether it was to play on the default device and has no device open:
        none could be opened, or the one chosen was closed. An engine told not
        to open one (for a caller that renders the blocks itself) misses none.
        Message thread. */
    bool isMissingOutputDevice() const
    {
        return playsOnADevice && deviceManager.getCurrentAudioDevice() == nullptr;
    }

    /** The running device's sample rate; 44100 until a device has started. Any thread. */
    double getDeviceSampleRate() const { return deviceSampleRate.load(); }

    /** Audio thread. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    /** Called on the thread that starts the device (the message thread when the device is opened or changed).
     */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

    void audioDeviceStopped() override {}

private:
    juce::AudioDeviceManager deviceManager;
    const bool playsOnADevice;
    std::atomic<double> deviceSampleRate{44100.0};
    std::atomic<EnginePlayer*> player{nullptr};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};

} // namespace tarnwell

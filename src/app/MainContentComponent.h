#pragma once

#include "app/AppSettings.h"
#include "engine/Processor.h"
#include "playback/AudioEngine.h"
#include "presets/PresetLibrary.h"
#include "scenes/MainScene.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace tarnwell
{

/** The window's content: owns the processor, the preset list, the settings,
    the audio engine and the main scene, and wires them together. Its own
    audio-app device manager is never opened: playback runs through the engine's.

    The scene is laid out at layoutWidth x layoutHeight and shown scaled to the
    content's size, which the window gives it (or the options screen's scale
    choice asks for); the scale is kept in the settings. */
class MainContentComponent final : public juce::AudioAppComponent
{
public:
    /** applicationDataFolder holds the presets' data folder (tests pass a temporary one);
        openAudioDevice false keeps the engine away from the sound card. */
    explicit MainContentComponent (
        juce::File applicationDataFolder = PresetLibrary::defaultApplicationDataFolder(),
        bool openAudioDevice = true);
    ~MainContentComponent() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int layoutWidth = 800;
    static constexpr int layoutHeight = 400;

    /** Takes scale times the layout's size; the window follows. */
    void setScale (float scale);

    /** The content's size over the layout's. */
    float getScale() const;

    Processor& getProcessor() { return *processor; }
    PresetLibrary& getPresets() { return *presets; }
    AudioEngine& getAudioEngine() { return *audioEngine; }
    MainScene& getMainScene() { return *mainScene; }
    AppSettings& getSettings() { return *settings; }

private:
    void createMainScene (const juce::File& applicationDataFolder);

    std::unique_ptr<Processor> processor;
    std::unique_ptr<PresetLibrary> presets;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<MainScene> mainScene;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

} // namespace tarnwell

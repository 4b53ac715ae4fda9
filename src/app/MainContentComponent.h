#pragma once

#include "app/AppSettings.h"
#include "dsp/Processor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace tarnwell
{

/** The window's content: owns the processor with its presets and the settings
    holder. Its own audio-app device manager is never opened. */
class MainContentComponent final : public juce::AudioAppComponent
{
public:
    /** applicationDataFolder holds the presets' data folder (tests pass a temporary one). */
    explicit MainContentComponent (juce::File applicationDataFolder = Processor::defaultApplicationDataFolder());
    ~MainContentComponent() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Processor& getProcessor() { return *processor; }

private:
    std::unique_ptr<Processor> processor;
    std::unique_ptr<AppSettings> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

} // namespace tarnwell

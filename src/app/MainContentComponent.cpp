#include "app/MainContentComponent.h"

namespace tarnwell
{

MainContentComponent::MainContentComponent (juce::File applicationDataFolder)
{
    processor = std::make_unique<Processor> (std::move (applicationDataFolder));
    processor->loadPresets();
    setSize (800, 400);
    settings = std::make_unique<AppSettings>();
}

MainContentComponent::~MainContentComponent()
{
    // The processor waits for a running load or processing job before it goes.
    processor.reset();
    settings.reset();
}

void MainContentComponent::prepareToPlay (int, double) {}

void MainContentComponent::releaseResources() {}

void MainContentComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();
}

void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
}

void MainContentComponent::resized() {}

} // namespace tarnwell

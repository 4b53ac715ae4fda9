/*
 * Paints a solid bar in barColour that lets presses fall through to the view under it.
 */
#include "waveform/PlayheadComponent.h"

namespace tarnwell
{

PlayheadComponent::PlayheadComponent()
{
    setInterceptsMouseClicks (false, false);
}

void PlayheadComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (barColour));
}

} // namespace tarnwell

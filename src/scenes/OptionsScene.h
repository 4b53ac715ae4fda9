#pragma once

#include "controls/TWCloseButton.h"
#include "controls/TWKnob.h"
#include "controls/TWKnobLabel.h"
#include "scenes/OutputSettingsPanel.h"
#include "scenes/ScaleChoice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarnwell
{

class AudioEngine;
class FeedbackTextDisplay;

/** The options screen: the MONO BASS FREQ and LOUDNESS RELEASE knobs with their
    help texts, the audio output device selector, the output settings, the
    window's scale, the link to the README and the logo. A knob writes its
    position into its mastering parameter and shows its value on the main
    scene's feedback display. The screen covers the main scene and hides itself
    on its close button and on a press on its background. Message thread only. */
class OptionsScene final : public juce::Component, public TWKnobListener, public TWCloseButtonListener
{
public:
    OptionsScene();
    ~OptionsScene() override;

    /** Where the knobs' value texts appear; set once by the owner. */
    void setFeedbackDisplay (FeedbackTextDisplay* display) { feedback = display; }

    /** Adds the output device selector on the engine's device manager, replacing
        any earlier one. */
    void attachAudioEngine (AudioEngine* engine);

    /** Removes the device selector. The selector uses the engine's device manager
        until it is deleted, so call this before the engine goes. */
    void detachAudioEngine();

    /** Shows the output settings (ceiling, loudness target, dither) without telling anyone. */
    void setOutputSettings (const OutputSettings& settings) { outputPanel->setSettings (settings); }
    OutputSettingsPanel& getOutputPanel() { return *outputPanel; }

    /** Told the new output settings whenever the user changes one. */
    std::function<void (const OutputSettings&)> onOutputSettingsChanged;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    void knobValueChanged (TWKnob* knob) override;
    void closeButtonClicked (TWCloseButton* button) override;

    TWKnob& getMonoBassKnob() { return *monoBassKnob; }
    TWKnob& getReleaseKnob() { return *releaseKnob; }
    TWCloseButton& getCloseButton() { return *closeButton; }
    /** The README's link; setReadme makes it anew. */
    juce::HyperlinkButton& getWebLink() { return *webLink; }

    /** Links to readme, the program's manual; without one there is no link. */
    void setReadme (const juce::File& readme);

    /** The window's size as a choice of scales. */
    ScaleChoice& getScaleChoice() { return *scaleChoice; }

    /** Null until attachAudioEngine. */
    juce::AudioDeviceSelectorComponent* getDeviceSelector() { return deviceSelector.get(); }

    const juce::Colour backgroundColour{0xFF272B2E};

    /** How one of the two knobs is set up and placed, with its help text. */
    struct KnobSettings;

private:
    void setUpKnob (TWKnob& knob, TWKnobLabel& label, juce::Label& help, const KnobSettings& settings);
    void createLogo();
    void createWebLink (const juce::URL& target);
    void createOutputPanel();
    void createScaleChoice();

    // The selector's labels are white on this dark screen; its own look-and-feel
    // keeps that from changing labels elsewhere in the program.
    juce::LookAndFeel_V4 selectorLookAndFeel;

    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    std::unique_ptr<TWKnob> monoBassKnob;
    std::unique_ptr<TWKnobLabel> monoBassLabel;
    std::unique_ptr<juce::Label> monoBassHelp;
    std::unique_ptr<TWKnob> releaseKnob;
    std::unique_ptr<TWKnobLabel> releaseLabel;
    std::unique_ptr<juce::Label> releaseHelp;
    std::unique_ptr<TWCloseButton> closeButton;
    std::unique_ptr<juce::Component> logoBox;
    std::unique_ptr<juce::Drawable> logoDrawing;
    std::unique_ptr<juce::HyperlinkButton> webLink;
    std::unique_ptr<OutputSettingsPanel> outputPanel;
    std::unique_ptr<ScaleChoice> scaleChoice;

    FeedbackTextDisplay* feedback = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsScene)
};

} // namespace tarnwell

/*
 * Builds the options screen in its constructor: the two knobs come from fixed KnobSettings tables
 * through setUpKnob, then the close button, logo, hidden README link, output panel and scale
 * choice are placed at fixed pixel positions. Turning a knob stores its 0 to 1 position into
 * masteringParameters and, once a feedback display is set, shows the value scaled to hertz or
 * milliseconds. Changes on the output panel go to the same display and to onOutputSettingsChanged.
 * The device selector exists only between attachAudioEngine and detachAudioEngine, and the
 * destructor detaches it after clearing the listeners that point back at this screen.
 */
#include "scenes/OptionsScene.h"

#include "common/DiagnosticLog.h"
#include "common/MasteringParameters.h"
#include "controls/FeedbackTextDisplay.h"
#include "controls/TarnwellIcon.h"
#include "playback/AudioEngine.h"
#include "scenes/NumberFormat.h"

namespace tarnwell
{

// parameterIndex indexes masteringParameters, the count of stepLabels becomes the label's step
// count, and position and helpBounds are pixels on this screen.
struct OptionsScene::KnobSettings
{
    const char* knobName;
    int parameterIndex;
    float defaultValue;
    juce::Point<int> position;
    const char* caption;
    juce::StringArray stepLabels;
    const char* helpText;
    juce::Rectangle<int> helpBounds;
};

namespace
{
    const juce::Colour helpTextColour (0xFFBBCCDD);
    const juce::Colour webLinkColour (0xFFDDEEFF);
    constexpr float logoScale = 0.15f;

    // clang-format off
    const OptionsScene::KnobSettings releaseSettings {
        "LOUDNESS_RELEASE", loudnessRelease, startupParameterValues[loudnessRelease], { 80, 90 },
        "LOUDNESS RELEASE", { "1ms", "10ms", "20ms", "30ms", "40ms" },
        "Loudness release time in ms. Longer release times will produce a smoother sound but will be quieter overall!",
        { 170, 90, 220, 70 }
    };

    // Each knob shares a row with its help text: knob at x 80, help from x 170 in a 220 by 70 box.
    const OptionsScene::KnobSettings monoBassSettings {
        "LFC_FREQ_STEREO", lowCutStereo, startupParameterValues[lowCutStereo], { 80, 210 },
        "MONO BASS FREQ", { "0hz", "50", "100", "150", "200" },
        "Stereo roll off frequency to center bass. Will drop 24db of stereo image every octave below this frequency!",
        { 170, 210, 220, 70 }
    };
    // clang-format on
} // namespace

OptionsScene::OptionsScene()
{
    // paint fills the whole area with backgroundColour, so nothing behind this screen needs
    // painting.
    setOpaque (true);
    selectorLookAndFeel.setColour (juce::Label::textColourId, juce::Colours::white);

    createLogo();

    releaseLabel = std::make_unique<TWKnobLabel>();
    releaseKnob = std::make_unique<TWKnob> (1.0f);
    releaseHelp = std::make_unique<juce::Label>();
    setUpKnob (*releaseKnob, *releaseLabel, *releaseHelp, releaseSettings);

    monoBassLabel = std::make_unique<TWKnobLabel>();
    monoBassKnob = std::make_unique<TWKnob> (1.0f);
    monoBassHelp = std::make_unique<juce::Label>();
    setUpKnob (*monoBassKnob, *monoBassLabel, *monoBassHelp, monoBassSettings);

    closeButton = std::make_unique<TWCloseButton>();
    addAndMakeVisible (*closeButton);
    closeButton->setBounds (748, 20, 32, 32);
    closeButton->listener = this;
    closeButton->repaint();

    createWebLink ({});
    createOutputPanel();
    createScaleChoice();
}

OptionsScene::~OptionsScene()
{
    // Cleared first, so the knobs and close button cannot call back into this screen while its
    // members are destroyed.
    monoBassKnob->listener = nullptr;
    releaseKnob->listener = nullptr;
    closeButton->listener = nullptr;
    detachAudioEngine();
}

void OptionsScene::setUpKnob (TWKnob& knob, TWKnobLabel& label, juce::Label& help,
                              const KnobSettings& settings)
{
    addAndMakeVisible (label);
    label.caption = settings.caption;
    label.stepLabels = settings.stepLabels;
    // Five step labels give five steps.
    label.stepCount = settings.stepLabels.size();

    addAndMakeVisible (knob);
    knob.knobName = settings.knobName;
    knob.parameterIndex = settings.parameterIndex;
    // The range is 0 to 1 in 0.001 steps; knobValueChanged scales it for display.
    knob.minimum = 0.0f;
    knob.maximum = 1.0f;
    knob.interval = 0.001f;
    knob.defaultValue = settings.defaultValue;
    // Moved before the listener is attached, so this first move cannot reach knobValueChanged.
    knob.setValueInRange (settings.defaultValue);
    knob.setTopLeftPosition (settings.position);
    knob.listener = this;
    label.attachToKnob (&knob);

    addAndMakeVisible (help);
    help.setText (settings.helpText, juce::dontSendNotification);
    help.setColour (juce::Label::textColourId, helpTextColour);
    help.setJustificationType (juce::Justification::topLeft);
    help.setBounds (settings.helpBounds);
}

void OptionsScene::createLogo()
{
    logoBox = std::make_unique<juce::Component>();
    addAndMakeVisible (*logoBox);
    logoBox->setSize (80, 80);

    // If the SVG does not parse, logoDrawing stays null and the box stays empty.
    if (const auto svg = juce::XmlDocument::parse (TarnwellIcon::logoSvg))
        logoDrawing = juce::Drawable::createFromSVG (*svg);

    if (logoDrawing != nullptr)
    {
        logoDrawing->setTransform (juce::AffineTransform::scale (logoScale));
        logoBox->addAndMakeVisible (*logoDrawing);
    }

    logoBox->setTopLeftPosition (15, 15);
}

void OptionsScene::createWebLink (const juce::URL& target)
{
    if (webLink != nullptr)
        removeChildComponent (webLink.get());
    // The height is set first so changeWidthToFitText only has to work out the width.
    webLink = std::make_unique<juce::HyperlinkButton> ("README", target);
    webLink->setColour (juce::HyperlinkButton::textColourId, webLinkColour);
    webLink->setSize (10, 24);
    webLink->changeWidthToFitText();
    webLink->setTopLeftPosition (630, 360);
    // Added hidden; setReadme decides whether the link shows.
    addChildComponent (*webLink);
}

void OptionsScene::setReadme (const juce::File& readme)
{
    // Made anew rather than through setURL, whose assignment copies the URL's
    // empty post data with memcpy from a null pointer.
    createWebLink (juce::URL (readme));
    // A readme path that is not an existing file leaves the new link hidden.
    webLink->setVisible (readme.existsAsFile());
}

void OptionsScene::createScaleChoice()
{
    scaleChoice = std::make_unique<ScaleChoice>();
    scaleChoice->setTopLeftPosition (390, 50);
    addAndMakeVisible (*scaleChoice);
}

void OptionsScene::createOutputPanel()
{
    outputPanel = std::make_unique<OutputSettingsPanel>();
    outputPanel->setTopLeftPosition (15, 292);
    addAndMakeVisible (*outputPanel);
    // The feedback display and the owner's callback are both optional; each is used only when set.
    outputPanel->onChange = [this] (const OutputSettings& settings, const juce::String& text)
    {
        if (feedback != nullptr)
            feedback->showText (text, FeedbackCorner::TopLeft);
        if (onOutputSettingsChanged)
            onOutputSettingsChanged (settings);
    };
}

void OptionsScene::attachAudioEngine (AudioEngine* engine)
{
    // Detaching first means at most one selector exists; a null engine leaves none.
    detachAudioEngine();

    if (engine == nullptr)
        return;

    DiagnosticLog::line ("Adding Audio Selector");
    // No input channels, up to 256 output channels, no MIDI input or output, channels offered as
    // stereo pairs, advanced options not hidden behind a button.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine->getDeviceManager(), 0, 0,
                                                                           0, 256, false, false, true, false);
    deviceSelector->setLookAndFeel (&selectorLookAndFeel);
    addAndMakeVisible (*deviceSelector);
    deviceSelector->setBounds (410, 95, 340, 210);
    repaint();
}

void OptionsScene::detachAudioEngine()
{
    if (deviceSelector == nullptr)
        return;

    // The look-and-feel is cleared before the selector is deleted, while both still exist.
    removeChildComponent (deviceSelector.get());
    deviceSelector->setLookAndFeel (nullptr);
    deviceSelector.reset();
    repaint();
}

void OptionsScene::mouseDown (const juce::MouseEvent&)
{
    // A press on a child goes to that child; only the bare background hides the screen, and not
    // while disabled.
    if (isEnabled())
        setVisible (false);
}

void OptionsScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void OptionsScene::knobValueChanged (TWKnob* knob)
{
    const auto value = knob->getValue();

    // An index outside the mastering parameters stores nothing but still shows feedback.
    if (knob->parameterIndex >= 0 && knob->parameterIndex < numMasteringParameters)
        masteringParameters[(size_t) knob->parameterIndex].store (value);

    if (feedback == nullptr)
        return;

    // Mono bass maps 0 to 1 onto 0 to 200 Hz: 0.75 reads "Frq: 150hz"; release maps onto 0 to 40
    // ms: 0.5 reads "Gain: 20ms".
    if (knob == monoBassKnob.get())
        feedback->showText ("Frq: " + formatRounded (value * 200.0f, 0) + "hz", FeedbackCorner::TopLeft);
    else if (knob == releaseKnob.get())
        feedback->showText ("Gain: " + formatRounded ((float) (value * 40.0), 0) + "ms",
                            FeedbackCorner::TopLeft);
}

void OptionsScene::closeButtonClicked (TWCloseButton* button)
{
    DiagnosticLog::line ("close button pressed");

    // Only this screen's own close button hides it, and only while the screen is enabled.
    if (button == closeButton.get() && isEnabled())
        setVisible (false);
}

} // namespace tarnwell

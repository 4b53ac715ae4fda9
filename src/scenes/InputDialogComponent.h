#pragma once

#include "controls/TWButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwell
{

class PresetDialogHost;
class PresetLibrary;

/** The content of the "Save Preset Name" window: a name field that opens for
    typing at once, and a CANCEL button. Committing a name with Return adds the
    current control positions as a user preset under that name, saves the
    presets file and closes the window. Message thread only. */
class InputDialogComponent final : public juce::Component,
                                   public TWButtonListener,
                                   public juce::Label::Listener,
                                   public juce::KeyListener,
                                   public juce::Timer
{
public:
    InputDialogComponent();
    ~InputDialogComponent() override;

    /** Set once by the screen that opens the dialog, before it is shown. */
    void setHost (PresetDialogHost* newHost) { host = newHost; }
    void setPresetLibrary (PresetLibrary* newLibrary) { library = newLibrary; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void labelTextChanged (juce::Label* label) override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void buttonClicked (TWButton* button) override;

    juce::Label& getNameLabel() { return *nameLabel; }
    TWButton& getCancelButton() { return *cancelButton; }

    /** How long after construction the name field opens for typing. */
    static constexpr int editorDelayMs = 20;

    const juce::Colour backgroundColour{0xFF000000};

private:
    void addUserPreset (const juce::String& name);
    void closeDialog();

    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<TWButton> cancelButton;
    PresetDialogHost* host = nullptr;
    PresetLibrary* library = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputDialogComponent)
};

} // namespace tarnwell

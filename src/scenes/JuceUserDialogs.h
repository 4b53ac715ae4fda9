#pragma once

#include "scenes/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwell
{

/** The application's dialogs: JUCE's message boxes, alert windows, dialog windows
    and file browsers, each at the scale of the component they are opened from. */
class JuceUserDialogs final : public UserDialogs
{
public:
    void askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                      std::function<void (bool ok)> onResult) override;
    void showMessage (Icon icon, const juce::String& title, const juce::String& message,
                      std::function<void()> onClosed) override;
    void chooseFileToOpen (const juce::String& title, const juce::String& instructions,
                           const juce::String& filePatterns,
                           std::function<void (const juce::File&)> onChosen) override;
    void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                           const juce::String& filePatterns,
                           std::function<void (const juce::File&)> onChosen) override;
    juce::Component* showDialogWindow (const juce::String& title, juce::Component& content) override;
};

} // namespace tarnwell

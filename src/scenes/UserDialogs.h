#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

#include <functional>

namespace tarnwell
{

/** The modal boxes and file choosers the screens show. The application uses
    JUCE's boxes and choosers (JuceUserDialogs); tests install their own answers
    with ScopedOverride. Every call returns at once and reports the user's answer
    through its callback, on the message thread. */
class UserDialogs
{
public:
    enum class Icon
    {
        info,
        warning
    };

    virtual ~UserDialogs() = default;

    /** A native box with OK and Cancel; onResult gets true for OK. */
    virtual void askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                              std::function<void (bool ok)> onResult) = 0;

    /** A box with one OK button: native for Icon::info, JUCE's alert window for Icon::warning. */
    virtual void showMessage (Icon icon, const juce::String& title, const juce::String& message,
                              std::function<void()> onClosed = {}) = 0;

    /** Asks for an audio file to open; onChosen gets the file, or File() when cancelled. */
    virtual void chooseFileToOpen (const juce::String& title, const juce::String& instructions,
                                   const juce::String& filePatterns,
                                   std::function<void (const juce::File&)> onChosen) = 0;

    /** Asks where to save, starting at initialFile and warning before overwriting;
        onChosen gets the file, or File() when cancelled. */
    virtual void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                   const juce::String& filePatterns,
                                   std::function<void (const juce::File&)> onChosen) = 0;

    /** Shows content, which stays owned by the caller, in a modal dialog window
        titled title; returns the window (null when none was opened), which the
        content closes by ending its modal state. */
    virtual juce::Component* showDialogWindow (const juce::String& title, juce::Component& content) = 0;

    /** The component the dialogs are opened from (the main scene): JUCE's take
        its scale on the screen and are centred on it. None at first. Message thread. */
    static void setParentComponent (juce::Component* component);
    static juce::Component* getParentComponent();

    /** The dialogs in use: an override installed by a test, else JUCE's. Message thread. */
    static UserDialogs& get();

    /** Installs dialogs for as long as it exists. */
    class ScopedOverride final
    {
    public:
        explicit ScopedOverride (UserDialogs& dialogs);
        ~ScopedOverride();

    private:
        UserDialogs* previous;
    };

private:
    static UserDialogs*& overrideSlot();
};

} // namespace tarnwell

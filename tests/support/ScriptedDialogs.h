#pragma once

#include "scenes/UserDialogs.h"

#include <deque>
#include <vector>

namespace tarnwell::test
{

/** Dialogs answered by the test: every box and chooser is recorded, and answered
    at once from the queued answers (OK and "cancel" when none are queued). */
class ScriptedDialogs final : public UserDialogs
{
public:
    struct Shown
    {
        juce::String kind; // "okCancel", "message", "open", "save", "window"
        Icon icon = Icon::info;
        juce::String title;
        juce::String message;
        juce::File initialFile;
        juce::String filePatterns;
    };

    std::vector<Shown> shown;
    std::deque<bool> okCancelAnswers;
    std::deque<juce::File> fileAnswers;

    /** When set, an OK/Cancel question is left open: its answer waits in
        pendingOkCancel until the test gives it. */
    bool holdOkCancel = false;
    std::function<void (bool)> pendingOkCancel;

    void askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                      std::function<void (bool)> onResult) override
    {
        shown.push_back ({"okCancel", icon, title, message, {}, {}});
        if (holdOkCancel)
        {
            pendingOkCancel = std::move (onResult);
            return;
        }
        const bool ok = okCancelAnswers.empty() ? true : okCancelAnswers.front();
        if (!okCancelAnswers.empty())
            okCancelAnswers.pop_front();
        if (onResult)
            onResult (ok);
    }

    void showMessage (Icon icon, const juce::String& title, const juce::String& message,
                      std::function<void()> onClosed) override
    {
        shown.push_back ({"message", icon, title, message, {}, {}});
        if (onClosed)
            onClosed();
    }

    void chooseFileToOpen (const juce::String& title, const juce::String& instructions,
                           const juce::String& patterns,
                           std::function<void (const juce::File&)> onChosen) override
    {
        shown.push_back ({"open", Icon::info, title, instructions, {}, patterns});
        onChosen (nextFile());
    }

    void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                           const juce::String& patterns,
                           std::function<void (const juce::File&)> onChosen) override
    {
        shown.push_back ({"save", Icon::info, title, {}, initialFile, patterns});
        onChosen (nextFile());
    }

    /** Records the window; the content stays where the caller put it. */
    juce::Component* showDialogWindow (const juce::String& title, juce::Component&) override
    {
        shown.push_back ({"window", Icon::info, title, {}, {}, {}});
        return nullptr;
    }

private:
    juce::File nextFile()
    {
        if (fileAnswers.empty())
            return {};
        auto file = fileAnswers.front();
        fileAnswers.pop_front();
        return file;
    }
};

} // namespace tarnwell::test

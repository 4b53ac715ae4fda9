/*
 * Implements UserDialogs with JUCE windows and holds two process-wide slots: the parent component
 * that dialogs centre on and take their scale from, and an optional override that get() returns in
 * place of a function-static JuceUserDialogs. ScopedOverride installs an override and restores the
 * previous one on destruction, so nested overrides unwind in reverse order. Warning boxes are
 * drawn by JUCE's AlertWindow, and other icons use native message boxes. File choosers are built
 * as a FileDialog held by a shared pointer, which the modal callback keeps alive until the user
 * answers.
 */
#include "scenes/JuceUserDialogs.h"

namespace tarnwell
{

namespace
{
    juce::MessageBoxIconType toJuceIcon (UserDialogs::Icon icon)
    {
        // Every icon other than warning maps to the information icon.
        return icon == UserDialogs::Icon::warning ? juce::MessageBoxIconType::WarningIcon
                                                  : juce::MessageBoxIconType::InfoIcon;
    }

    juce::Component::SafePointer<juce::Component>& parentSlot()
    {
        // A SafePointer, so once the parent is deleted getParentComponent returns nullptr instead
        // of a dangling pointer.
        static juce::Component::SafePointer<juce::Component> parent;
        return parent;
    }

    /** JUCE's file browser in a box of its own, at the scale of the component it
        was opened from. */
    struct FileDialog
    {
        class Box final : public juce::FileChooserDialogBox
        {
        public:
            Box (const juce::String& title, const juce::String& instructions,
                 juce::FileBrowserComponent& browser, bool warnAboutOverwriting, float scaleToUse)
                : FileChooserDialogBox (title, instructions, browser, warnAboutOverwriting,
                                        juce::Colour (0xFFD3D3D3))
                , scale (scaleToUse)
            {
            }

            float getDesktopScaleFactor() const override
            {
                // The opening component's scale times the global one; for example, 1.5 and 1.0
                // give 1.5.
                return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
            }

        private:
            float scale;
        };

        // Members are built in declaration order: the browser points at the filter and the box
        // refers to the browser, so this order must stay.
        juce::WildcardFileFilter filter;
        juce::FileBrowserComponent browser;
        Box box;

        // The overwrite warning follows the mode flags, so only chooseFileToSave gets it.
        FileDialog (int flags, const juce::String& title, const juce::String& instructions,
                    const juce::File& initialFile, const juce::String& patterns)
            : filter (patterns, {}, "Audio file")
            , browser (flags, initialFile, &filter, nullptr)
            , box (title, instructions, browser,
                   (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
                   juce::Component::getApproximateScaleFactorForComponent (UserDialogs::getParentComponent()))
        {
        }
    };

    /** Shows the dialog until the user answers; onChosen gets the file, or File() when cancelled. */
    void runFileDialog (std::shared_ptr<FileDialog> dialog, std::function<void (const juce::File&)> onChosen)
    {
        dialog->box.centreWithDefaultSize (UserDialogs::getParentComponent());
        dialog->box.setVisible (true);
        // Takes keyboard focus and is not deleted on dismissal; the shared pointer captured by the
        // callback owns the dialog.
        dialog->box.enterModalState (true,
                                     juce::ModalCallbackFunction::create (
                                         [dialog, onChosen] (int result) mutable
                                         {
                                             // A non-zero result means the user confirmed, and the
                                             // first selected file is taken; cancelling yields
                                             // File().
                                             const auto file = result != 0
                                                                   ? dialog->browser.getSelectedFile (0)
                                                                   : juce::File();
                                             dialog->box.setVisible (false);
                                             // The callback runs inside the box's own modal exit,
                                             // so a copy of the pointer is parked on the message
                                             // queue to keep the dialog alive until that call has
                                             // unwound; only then can the last reference go.
                                             juce::MessageManager::callAsync ([dialog] {});
                                             dialog.reset();
                                             onChosen (file);
                                         }),
                                     false);
    }
} // namespace

void UserDialogs::setParentComponent (juce::Component* component)
{
    parentSlot() = component;
}

juce::Component* UserDialogs::getParentComponent()
{
    return parentSlot().getComponent();
}

UserDialogs*& UserDialogs::overrideSlot()
{
    static UserDialogs* slot = nullptr;
    return slot;
}

UserDialogs& UserDialogs::get()
{
    // An installed override wins; otherwise the single JuceUserDialogs, created on first use, is
    // returned.
    if (auto* installed = overrideSlot())
        return *installed;

    static JuceUserDialogs juceDialogs;
    return juceDialogs;
}

UserDialogs::ScopedOverride::ScopedOverride (UserDialogs& dialogs)
    : previous (overrideSlot())
{
    // The previous slot value is kept so that destruction restores it even when overrides nest.
    overrideSlot() = &dialogs;
}

UserDialogs::ScopedOverride::~ScopedOverride()
{
    overrideSlot() = previous;
}

void JuceUserDialogs::askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                                   std::function<void (bool)> onResult)
{
    if (icon == Icon::warning)
    {
        // Both branches map OK to true and anything else to false, and both tolerate an empty
        // onResult.
        juce::AlertWindow::showOkCancelBox (toJuceIcon (icon), title, message, {}, {}, getParentComponent(),
                                            juce::ModalCallbackFunction::create (
                                                [onResult] (int result)
                                                {
                                                    if (onResult)
                                                        onResult (result != 0);
                                                }));
        return;
    }

    juce::NativeMessageBox::showOkCancelBox (toJuceIcon (icon), title, message, getParentComponent(),
                                             juce::ModalCallbackFunction::create (
                                                 [onResult] (int result)
                                                 {
                                                     if (onResult)
                                                         onResult (result != 0);
                                                 }));
}

void JuceUserDialogs::showMessage (Icon icon, const juce::String& title, const juce::String& message,
                                   std::function<void()> onClosed)
{
    // One callback is shared by both branches; onClosed may be empty.
    auto callback = juce::ModalCallbackFunction::create (
        [onClosed] (int)
        {
            if (onClosed)
                onClosed();
        });

    if (icon == Icon::warning)
        juce::AlertWindow::showMessageBoxAsync (toJuceIcon (icon), title, message, "OK", getParentComponent(),
                                                callback);
    else
        juce::NativeMessageBox::showMessageBoxAsync (toJuceIcon (icon), title, message, getParentComponent(),
                                                     callback);
}

void JuceUserDialogs::chooseFileToOpen (const juce::String& title, const juce::String& instructions,
                                        const juce::String& filePatterns,
                                        std::function<void (const juce::File&)> onChosen)
{
    // JUCE's own browser, the same on every desktop; its file name box also takes a typed path.
    runFileDialog (std::make_shared<FileDialog> (juce::FileBrowserComponent::openMode |
                                                     juce::FileBrowserComponent::canSelectFiles,
                                                 title, instructions, juce::File(), filePatterns),
                   std::move (onChosen));
}

void JuceUserDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                        const juce::String& filePatterns,
                                        std::function<void (const juce::File&)> onChosen)
{
    // Saving has no instructions text and starts at initialFile; the overwrite flag makes the box
    // ask before replacing a file.
    runFileDialog (std::make_shared<FileDialog> (juce::FileBrowserComponent::saveMode |
                                                     juce::FileBrowserComponent::canSelectFiles |
                                                     juce::FileBrowserComponent::warnAboutOverwriting,
                                                 title, juce::String(), initialFile, filePatterns),
                   std::move (onChosen));
}

juce::Component* JuceUserDialogs::showDialogWindow (const juce::String& title, juce::Component& content)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    // Non-owned, so the caller must keep the content alive for as long as the window is open.
    options.content.setNonOwned (&content);
    // Centred on the scene, and at its scale.
    options.componentToCentreAround = getParentComponent();
    options.dialogBackgroundColour = juce::Colours::black;
    // Escape closes the window; InputDialogComponent lets Escape through to reach this.
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.useNativeTitleBar = false;
    return options.launchAsync();
}

} // namespace tarnwell

#include "scenes/JuceUserDialogs.h"

namespace tarnwell
{

namespace
{
    juce::MessageBoxIconType toJuceIcon (UserDialogs::Icon icon)
    {
        return icon == UserDialogs::Icon::warning ? juce::MessageBoxIconType::WarningIcon
                                                  : juce::MessageBoxIconType::InfoIcon;
    }
} // namespace

UserDialogs*& UserDialogs::overrideSlot()
{
    static UserDialogs* slot = nullptr;
    return slot;
}

UserDialogs& UserDialogs::get()
{
    if (auto* installed = overrideSlot())
        return *installed;

    static JuceUserDialogs juceDialogs;
    return juceDialogs;
}

UserDialogs::ScopedOverride::ScopedOverride (UserDialogs& dialogs)
    : previous (overrideSlot())
{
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
        juce::AlertWindow::showOkCancelBox (toJuceIcon (icon), title, message, {}, {}, nullptr,
                                            juce::ModalCallbackFunction::create (
                                                [onResult] (int result)
                                                {
                                                    if (onResult)
                                                        onResult (result != 0);
                                                }));
        return;
    }

    juce::NativeMessageBox::showOkCancelBox (toJuceIcon (icon), title, message, nullptr,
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
    auto callback = juce::ModalCallbackFunction::create (
        [onClosed] (int)
        {
            if (onClosed)
                onClosed();
        });

    if (icon == Icon::warning)
        juce::AlertWindow::showMessageBoxAsync (toJuceIcon (icon), title, message, "OK", nullptr, callback);
    else
        juce::NativeMessageBox::showMessageBoxAsync (toJuceIcon (icon), title, message, nullptr, callback);
}

void JuceUserDialogs::chooseFileToOpen (const juce::String& title, const juce::String& instructions,
                                        const juce::String& filePatterns,
                                        std::function<void (const juce::File&)> onChosen)
{
    // JUCE's own browser in a dialog box, the same on every desktop; its file name
    // box also takes a typed path.
    struct OpenDialog
    {
        juce::WildcardFileFilter filter;
        juce::FileBrowserComponent browser;
        juce::FileChooserDialogBox box;

        OpenDialog (const juce::String& title, const juce::String& instructions, const juce::String& patterns)
            : filter (patterns, {}, "Audio file")
            , browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, {},
                       &filter, nullptr)
            , box (title, instructions, browser, false, juce::Colour (0xFFD3D3D3))
        {
        }
    };

    auto dialog = std::make_shared<OpenDialog> (title, instructions, filePatterns);
    dialog->box.centreWithDefaultSize (nullptr);
    dialog->box.setVisible (true);
    dialog->box.enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [dialog, onChosen] (int result) mutable
                                     {
                                         const auto file =
                                             result != 0 ? dialog->browser.getSelectedFile (0) : juce::File();
                                         dialog->box.setVisible (false);
                                         juce::MessageManager::callAsync ([dialog] {});
                                         dialog.reset();
                                         onChosen (file);
                                     }),
                                 false);
}

void JuceUserDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                        const juce::String& filePatterns,
                                        std::function<void (const juce::File&)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (title, initialFile, filePatterns, true);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting,
                          [onChosen] (const juce::FileChooser& fc) { onChosen (fc.getResult()); });
}

juce::Component* JuceUserDialogs::showDialogWindow (const juce::String& title, juce::Component& content)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.content.setNonOwned (&content);
    options.componentToCentreAround = nullptr;
    options.dialogBackgroundColour = juce::Colours::black;
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.useNativeTitleBar = false;
    return options.launchAsync();
}

} // namespace tarnwell

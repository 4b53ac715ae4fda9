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
    const auto options = juce::MessageBoxOptions()
                             .withIconType (toJuceIcon (icon))
                             .withTitle (title)
                             .withMessage (message)
                             .withButton ("OK")
                             .withButton ("Cancel");
    juce::NativeMessageBox::showAsync (options, [onResult] (int result) {
        if (onResult)
            onResult (result == 0);
    });
}

void JuceUserDialogs::showMessage (Icon icon, const juce::String& title, const juce::String& message,
                                   std::function<void()> onClosed)
{
    auto callback = juce::ModalCallbackFunction::create ([onClosed] (int) {
        if (onClosed)
            onClosed();
    });

    if (icon == Icon::warning)
        juce::AlertWindow::showMessageBoxAsync (toJuceIcon (icon), title, message, "OK", nullptr, callback);
    else
        juce::NativeMessageBox::showMessageBoxAsync (toJuceIcon (icon), title, message, nullptr, callback);
}

void JuceUserDialogs::chooseFileToOpen (const juce::String& title, const juce::String&,
                                        const juce::String& filePatterns,
                                        std::function<void (const juce::File&)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), filePatterns, false);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [onChosen] (const juce::FileChooser& fc) { onChosen (fc.getResult()); });
}

void JuceUserDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                        const juce::String& filePatterns,
                                        std::function<void (const juce::File&)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (title, initialFile, filePatterns, true);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [onChosen] (const juce::FileChooser& fc) { onChosen (fc.getResult()); });
}

} // namespace tarnwell

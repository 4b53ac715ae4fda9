#include "app/MainWindow.h"

#include <clocale>

namespace tarnwell
{

MainWindow::MainWindow (const juce::String& name, std::unique_ptr<MainContentComponent> content)
    : DocumentWindow (name, juce::Colour (0xFF000000),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    // Xlib hands the title to the window manager through the C library's
    // character conversion, which in the default "C" locale drops every
    // character past ASCII (the title's dash, a name's accents); JUCE's text is UTF-8.
    std::setlocale (LC_CTYPE, "C.UTF-8");
    setUsingNativeTitleBar (true);
    auto& names = content->getMainScene().getLoadedNames();
    names.onMixNameChanged = [this, name] (const juce::String& mixName)
    { setName (LoadedNames::windowTitle (mixName, name)); };
    setContentOwned (content.release(), true);

    // The user sizes the window from the layout's size to twice it, keeping its shape.
    setResizable (true, false);
    setResizeLimits (MainContentComponent::layoutWidth, MainContentComponent::layoutHeight,
                     juce::roundToInt (MainContentComponent::layoutWidth * AppSettings::largestScale),
                     juce::roundToInt (MainContentComponent::layoutHeight * AppSettings::largestScale));
    getConstrainer()->setFixedAspectRatio ((double) MainContentComponent::layoutWidth /
                                           MainContentComponent::layoutHeight);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

MainContentComponent& MainWindow::getContent()
{
    return *static_cast<MainContentComponent*> (getContentComponent());
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

} // namespace tarnwell

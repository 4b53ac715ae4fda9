#include "app/MainWindow.h"

namespace tarnwell
{

MainWindow::MainWindow (const juce::String& name, std::unique_ptr<MainContentComponent> content)
    : DocumentWindow (name, juce::Colour (0xFF000000),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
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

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
    setResizable (false, false);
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

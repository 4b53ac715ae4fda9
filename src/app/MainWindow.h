#pragma once

#include "app/MainContentComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{

/** The one top-level window: native title bar, minimise and close buttons, a
    fixed 800 x 400 content. */
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name);

    void closeButtonPressed() override;

    MainContentComponent& getContent();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

} // namespace tarnwell

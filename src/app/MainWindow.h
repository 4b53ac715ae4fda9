#pragma once

#include "app/MainContentComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwell
{

/** The one top-level window: native title bar, minimise and close buttons, the
    mix's name in the title. The user resizes it with its shape kept, from the
    layout's size to twice that; the content scales to it. */
class MainWindow final : public juce::DocumentWindow
{
public:
    /** Shows content (a new one by default) in a window titled name. */
    explicit MainWindow (const juce::String& name, std::unique_ptr<MainContentComponent> content =
                                                       std::make_unique<MainContentComponent>());

    void closeButtonPressed() override;

    MainContentComponent& getContent();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

} // namespace tarnwell

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwell
{

/** The program's logo, a cube in a ring, shown on the main screen until a file is
    loaded. The 400-unit picture is shown at 0.3, so the owner gives the icon
    120 x 120 pixels. Message thread only. */
class TarnwellIcon final : public juce::Component
{
public:
    TarnwellIcon();
    ~TarnwellIcon() override;

    /** The logo picture: an SVG document of 400 x 400 units. */
    static const char* const logoSvg;

    static constexpr float logoScale = 0.3f;

    void paint (juce::Graphics&) override {}
    void resized() override {}

    std::unique_ptr<juce::Drawable> logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellIcon)
};

} // namespace tarnwell

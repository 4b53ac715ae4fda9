// The output settings kept in one place: what the options and save screens
// change reaches settings.xml, and neither screen undoes the other's choice.

#include "controls/TWButton.h"
#include "presets/OutputSettingsFile.h"
#include "scenes/OptionsScene.h"
#include "scenes/OutputSettingsController.h"
#include "scenes/SaveScene.h"
#include "support/ComponentSearch.h"
#include "support/MouseEvents.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tarnwell
{
namespace
{
    /** The two screens and the controller between them, with settings.xml in a temporary data folder. */
    struct Screens
    {
        // Declared first, so the settings folder exists before the controller loads and is removed
        // only after the screens and the controller are gone.
        test::TemporaryFolder data;
        OptionsScene options;
        SaveScene save;
        // Built after options and save, which it takes by reference, because members are
        // initialised in declaration order.
        OutputSettingsController controller{options, save};

        Screens() { controller.load (data.get(), nullptr); }

        // Reads settings.xml afresh on each call, so checks see what was written to disk rather
        // than what the controller holds.
        OutputSettings stored() const { return OutputSettingsFile (data.get()).load(); }

        // Presses the first TWButton under screen whose text equals caption; a missing caption
        // throws, which fails the test with that caption named.
        static void press (juce::Component& screen, const juce::String& caption)
        {
            auto* button =
                test::findChild<TWButton> (screen, [&] (TWButton& b) { return b.text == caption; });
            if (button == nullptr)
                throw std::runtime_error ("no button " + caption.toStdString());
            const auto centre = button->getLocalBounds().getCentre().toFloat();
            button->mouseDown (test::makeMouseEvent (*button, centre, centre));
        }

        // A caption that matches no button reads as unlit.
        bool lit (juce::Component& screen, const juce::String& caption)
        {
            auto* button =
                test::findChild<TWButton> (screen, [&] (TWButton& b) { return b.text == caption; });
            return button != nullptr && button->selected;
        }
    };
} // namespace

TEST (OutputSettingsController, AChangeOnTheOptionsScreenKeepsTheRateChosenOnTheSaveScreen)
{
    const struct
    {
        const char* rateCaption;
        std::optional<int> rate;
        const char* optionCaption;
        std::function<bool (const OutputSettings&)> holds;
    } cases[] = {
        {"96 kHz", 96000, "-3.0", [] (const OutputSettings& s) { return s.ceilingDbtp == -3.0; }},
        {"48 kHz", 48000, "STREAMING -14",
         [] (const OutputSettings& s) { return s.target == LoudnessTarget::streaming(); }},
        {"44.1 kHz", 44100, "ON", [] (const OutputSettings& s) { return s.dither == DitherMode::on; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rateCaption);
        // A new fixture for each case, so each starts from an empty data folder and default
        // settings.
        Screens screens;
        Screens::press (screens.save, c.rateCaption);
        // The rate must already be stored before the options change, or the later checks could not
        // tell a kept rate from one never written.
        ASSERT_EQ (screens.stored().outputRate, c.rate);

        Screens::press (screens.options, c.optionCaption);
        EXPECT_TRUE (c.holds (screens.controller.getSettings()));
        EXPECT_TRUE (c.holds (screens.stored())) << "the option's change is kept";

        // The save screen's rate must survive the options change in the controller, in the file,
        // in the save screen's value and in its lit button.
        EXPECT_EQ (screens.controller.getSettings().outputRate, c.rate);
        EXPECT_EQ (screens.stored().outputRate, c.rate) << "settings.xml keeps the save screen's rate";
        EXPECT_EQ (screens.save.getOutputRate(), c.rate);
        EXPECT_TRUE (screens.lit (screens.save, c.rateCaption)) << "the save screen still shows its rate";
    }
}

} // namespace tarnwell

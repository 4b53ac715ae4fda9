#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
/** JUCE only looks up the window manager's atoms; on a test display without a
    window manager someone must create them before the first window is made. */
void createWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        for (const auto* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            XInternAtom (display, name, False);
        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    createWindowManagerAtoms();
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

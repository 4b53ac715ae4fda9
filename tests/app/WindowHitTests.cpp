/*
 * Opens every screen and dialog of a fully loaded window, at 100 % and 200 %, and checks that the
 * window's own hit testing finds each visible control where it is drawn. collectControls walks the
 * component tree front to back, treats controls as leaves and stops at a screen that covers its
 * parent and takes clicks; controlsNotFound then asks the window what lies at five points of each
 * control. Clicks go through clickThroughWindow so they land on whatever the hit test finds, as a
 * user's would. Real dialogs are swapped in only while a dialog is being opened, so its modal
 * window can be examined.
 */
#include "app/MainWindow.h"
#include "common/MasteringParameters.h"
#include "scenes/JuceUserDialogs.h"
#include "support/ComponentSearch.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

namespace tarnwell
{

namespace
{
    // A component of any of these types counts as one control, and its children are not searched.
    bool isControl (juce::Component& component)
    {
        return dynamic_cast<TWButton*> (&component) != nullptr ||
               dynamic_cast<TWCloseButton*> (&component) != nullptr ||
               dynamic_cast<TWKnob*> (&component) != nullptr ||
               dynamic_cast<juce::Button*> (&component) != nullptr ||
               dynamic_cast<juce::ComboBox*> (&component) != nullptr ||
               dynamic_cast<juce::TextEditor*> (&component) != nullptr ||
               dynamic_cast<juce::Slider*> (&component) != nullptr;
    }

    /** The visible buttons, knobs and boxes under parent; a control's own parts
        count as the control, and what lies under a screen that fills its parent
        and takes clicks is out of sight. */
    void collectControls (juce::Component& parent, std::vector<juce::Component*>& controls)
    {
        const auto& children = parent.getChildren();
        // JUCE keeps later children in front, so walking from the last child visits siblings front
        // to back.
        for (int i = children.size(); --i >= 0;)
        {
            auto* child = children[i];
            // Hidden or empty children can take no click and are skipped together with everything
            // under them.
            if (!child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                continue;
            if (isControl (*child))
                controls.push_back (child);
            else
                collectControls (*child, controls);

            bool takesClicks = false, childrenTakeClicks = false;
            child->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
            // Checked after the child itself is collected: a screen that covers its parent and
            // takes clicks keeps its own controls, but every sibling behind it is out of reach of
            // clicks and is not collected.
            if (takesClicks && child->getBounds().contains (parent.getLocalBounds()))
                break;
        }
    }

    juce::String describe (const juce::Component* component)
    {
        if (component == nullptr)
            return "nothing";
        juce::String text;
        if (const auto* button = dynamic_cast<const TWButton*> (component))
            text = button->text;
        else if (const auto* juceButton = dynamic_cast<const juce::Button*> (component))
            text = juceButton->getButtonText();
        else if (const auto* knob = dynamic_cast<const TWKnob*> (component))
            text = knob->knobName;
        if (text.isEmpty())
            text = component->getName();
        // The type name comes from typeid and is implementation-defined; it is followed by the
        // button text, knob name or component name in quotes.
        return juce::String (typeid (*component).name()) + " \"" + text + "\"";
    }

    /** The controls under top that the window does not find at their centre and
        at the points a quarter of their size in from each corner, with what it
        finds there instead. */
    std::vector<juce::String> controlsNotFound (juce::Component& top, int& count)
    {
        std::vector<juce::Component*> controls;
        collectControls (top, controls);
        count = (int) controls.size();

        std::vector<juce::String> faults;
        for (auto* control : controls)
        {
            const auto w = (float) control->getWidth();
            const auto h = (float) control->getHeight();
            // The centre and the points a quarter in from each corner, e.g. a 40×20 button is
            // probed at (20, 10), (10, 5), (30, 5), (10, 15) and (30, 15).
            for (const auto local :
                 {juce::Point<float> (w / 2, h / 2), juce::Point<float> (w / 4, h / 4),
                  juce::Point<float> (w * 3 / 4, h / 4), juce::Point<float> (w / 4, h * 3 / 4),
                  juce::Point<float> (w * 3 / 4, h * 3 / 4)})
            {
                const auto atTop = top.getLocalPoint (control, local).roundToInt();
                auto* found = top.getComponentAt (atTop);
                // A hit on one of the control's own children counts as the control; at the first
                // miss the control is reported once and its other points are skipped.
                if (found != control && !control->isParentOf (found))
                {
                    faults.push_back (describe (control) + " at " + atTop.toString() + " is covered by " +
                                      describe (found));
                    break;
                }
            }
        }
        return faults;
    }

    /** mouseDown and mouseUp on whatever the window finds at the centre of control. */
    void clickThroughWindow (juce::Component& top, juce::Component& control)
    {
        // The click goes to whatever the hit test finds at the control's centre, so a covered
        // control is not clicked; the ASSERT below only returns from this helper.
        const auto centre = top.getLocalPoint (&control, control.getLocalBounds().getCentre());
        auto* target = top.getComponentAt (centre);
        ASSERT_NE (target, nullptr);
        const auto local = target->getLocalPoint (&top, centre).toFloat();
        target->mouseDown (test::makeMouseEvent (*target, local, local));
        target->mouseUp (test::makeMouseEvent (*target, local, local));
    }

    juce::Component* topModalWindow()
    {
        // Index 0 is the most recently shown modal component; its top-level component is the
        // dialog's window.
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return modal != nullptr ? modal->getTopLevelComponent() : nullptr;
    }
} // namespace

/** The application's window at a scale in percent (the test sets its bounds, as
    a user's drag does), with a song, a reference and a master loaded, as a user
    leaves it; every screen and dialog is opened from it by clicks. */
class WindowHitTest : public ::testing::TestWithParam<int>
{
protected:
    WindowHitTest()
    {
        storeMasteringParameters (startupParameterValues);
        window = std::make_unique<MainWindow> ("Tarnwell",
                                               std::make_unique<MainContentComponent> (home.get(), false));
        // Sized 8 × and 4 × the percent, e.g. 200 gives 1600×800, twice the layout.
        window->setVisible (true);
        window->setBounds (window->getX(), window->getY(), 8 * GetParam(), 4 * GetParam());
    }

    ~WindowHitTest() override
    {
        // Dialogs left open are cancelled and given 200 ms of messages to close before the
        // processor is drained and the window destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test::pumpMessages (200);
        window->getContent().getProcessor().waitUntilIdle();
        window.reset();
        storeMasteringParameters (startupParameterValues);
    }

    MainScene& scene() { return window->getContent().getMainScene(); }
    Processor& processor() { return window->getContent().getProcessor(); }

    void click (juce::Component& control) { clickThroughWindow (*window, control); }

    void loadSongReferenceAndMaster()
    {
        // Long enough that the processing screen outlasts several timer ticks.
        const auto song = home.file ("C.wav");
        test::writeAudioFile (song, test::makeTestSignal (2, 44100 * 10, 44100.0), 44100.0);
        const auto reference = home.file ("R.wav");
        test::writeAudioFile (reference, test::makeTestSignal (2, 44100 * 3, 44100.0), 44100.0);

        // Opened directly on the scene; the reference comes from the queued file answer and the
        // master from process(), so the Save button is enabled when this returns.
        scene().openFile (song);
        ASSERT_TRUE (test::pumpMessages (30000, [this] { return scene().getProcessButton().isEnabled(); }));
        dialogs.fileAnswers.push_back (reference);
        click (scene().getReferenceButton());
        ASSERT_TRUE (test::pumpMessages (30000, [this] { return processor().getReference() != nullptr; }));
        process();
    }

    void process()
    {
        // The queued true answers the question the Process button asks; Save becomes enabled once
        // the master is made.
        dialogs.okCancelAnswers.push_back (true);
        click (scene().getProcessButton());
        ASSERT_TRUE (test::pumpMessages (60000, [this] { return scene().getSaveButton().isEnabled(); }));
    }

    test::TemporaryFolder home;
    test::ScriptedDialogs dialogs;
    UserDialogs::ScopedOverride dialogsOverride{dialogs};
    std::unique_ptr<MainWindow> window;
};

TEST_P (WindowHitTest, EveryVisibleControlOfEveryScreenAndDialogIsWhereTheWindowFindsIt)
{
    ASSERT_NO_FATAL_FAILURE (loadSongReferenceAndMaster());
    auto& mainScene = scene();
    const auto scale = (float) GetParam() / 100.0f;
    ASSERT_FLOAT_EQ (window->getContent().getScale(), scale);
    // Real dialogs, put in place only inside openDialog, so a dialog opened there is an actual
    // modal window that can be hit-tested.
    JuceUserDialogs juceDialogs;

    const auto closeScreen = [] (juce::Component& screen) { screen.setVisible (false); };
    const auto closeDialog = []
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test::pumpMessages (
            2000, [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    };

    struct Screen
    {
        const char* name;
        // Opens the screen as a user does and returns the window it is in.
        std::function<juce::Component*()> open;
        // One control that must be among those found.
        std::function<juce::Component*()> mustShow;
        std::function<void()> close;
    };

    const auto openDialog = [&] (std::function<void()> action)
    {
        // The action is copied into the returned opener, while everything else is captured by
        // reference and stays valid for the loop below. The real dialogs' override ends when the
        // opener returns, after up to 2 s of waiting for a modal window; a null window then fails
        // the check in the loop.
        return [&, action]() -> juce::Component*
        {
            const UserDialogs::ScopedOverride real (juceDialogs);
            action();
            test::pumpMessages (2000, [] { return topModalWindow() != nullptr; });
            return topModalWindow();
        };
    };

    // Found by its text on the save screen; it is both the control that must show there and the
    // button that opens the save file chooser.
    auto* saveFormat = test::findChild<TWButton> (mainScene.getSaveScene(),
                                                  [] (TWButton& b) { return b.text == "WAVE 24bit"; });
    ASSERT_NE (saveFormat, nullptr);

    // Opened and closed in this order; processing is started last, with a queued true answer, and
    // is left through its Cancel button.
    const std::vector<Screen> screens{
        {"main", [&] { return window.get(); },
         [&] { return &mainScene.getPlayerComponent().getReferenceButton(); }, [] {}},
        {"options",
         [&]
         {
             click (mainScene.getOptionsButton());
             return window.get();
         },
         [&] { return &mainScene.getOptionsScene().getCloseButton(); },
         [&] { closeScreen (mainScene.getOptionsScene()); }},
        {"save",
         [&]
         {
             click (mainScene.getSaveButton());
             return window.get();
         },
         [&] { return saveFormat; }, [&] { closeScreen (mainScene.getSaveScene()); }},
        {"tonal balance",
         [&]
         {
             click (mainScene.getBalanceButton());
             return window.get();
         },
         [&] { return &mainScene.getTonalBalanceScene().getCloseButton(); },
         [&] { closeScreen (mainScene.getTonalBalanceScene()); }},
        {"preset name dialog", openDialog ([&] { click (mainScene.getPresetSaveButton()); }),
         [&]
         {
             // The preset dialog's Cancel button, or null while the scene has no dialog, which
             // fails the check below.
             return mainScene.getPresetDialog() != nullptr ? &mainScene.getPresetDialog()->getCancelButton()
                                                           : nullptr;
         },
         closeDialog},
        {"process question", openDialog ([&] { click (mainScene.getProcessButton()); }),
         [] {
             // For a modal window the required control is the first juce::Button that findChild
             // meets in it.
             return topModalWindow() != nullptr ? test::findChild<juce::Button> (*topModalWindow()) : nullptr;
         },
         closeDialog},
        {"open file chooser", openDialog ([&] { click (mainScene.getBrowseButton()); }),
         [] {
             return topModalWindow() != nullptr ? test::findChild<juce::Button> (*topModalWindow()) : nullptr;
         },
         closeDialog},
        {"save file chooser",
         openDialog (
             [&]
             {
                 click (mainScene.getSaveButton());
                 click (*saveFormat);
             }),
         [] {
             return topModalWindow() != nullptr ? test::findChild<juce::Button> (*topModalWindow()) : nullptr;
         },
         [&]
         {
             closeDialog();
             closeScreen (mainScene.getSaveScene());
         }},
        {"message box", openDialog ([&] { mainScene.openFile (home.file ("notes.txt")); }),
         [] {
             return topModalWindow() != nullptr ? test::findChild<juce::Button> (*topModalWindow()) : nullptr;
         },
         closeDialog},
        {"processing",
         [&]
         {
             dialogs.okCancelAnswers.push_back (true);
             click (mainScene.getProcessButton());
             test::pumpMessages (30000, [&] { return mainScene.getProcessingScene().isVisible(); });
             return window.get();
         },
         [&] { return &mainScene.getProcessingScene().getCancelButton(); },
         [&] { click (mainScene.getProcessingScene().getCancelButton()); }},
    };

    for (const auto& screen : screens)
    {
        SCOPED_TRACE (screen.name);
        // The main window for screens, the dialog's own window for dialogs.
        auto* top = screen.open();
        ASSERT_NE (top, nullptr);

        int count = 0;
        // Each control missed at one of its points is reported as a separate failure, with what
        // covers it.
        for (const auto& fault : controlsNotFound (*top, count))
            ADD_FAILURE() << fault;

        std::vector<juce::Component*> controls;
        collectControls (*top, controls);
        auto* required = screen.mustShow();
        // A null required control is never among those collected, so it fails here too.
        EXPECT_NE (std::find (controls.begin(), controls.end(), required), controls.end())
            << describe (required) << " is not among the " << count << " controls found";
        if (required != nullptr)
        {
            // The scale JUCE works out for the control from its transforms must equal the
            // window's, e.g. 2 at 200 %, so dialogs are scaled as the window is.
            EXPECT_FLOAT_EQ (juce::Component::getApproximateScaleFactorForComponent (required), scale)
                << describe (required) << " is not shown at the window's scale";
        }
        screen.close();
    }
}

// Runs the whole test at 100 % and 200 %, i.e. windows of 800×400 and 1600×800.
INSTANTIATE_TEST_SUITE_P (Percent, WindowHitTest, ::testing::Values (100, 200));

} // namespace tarnwell

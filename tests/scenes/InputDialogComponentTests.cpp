/*
 * Tests the preset-name dialog as the main scene shows it: inside a modal juce::DialogWindow that
 * does not own it, with FakeHost standing in for the scene and ScriptedDialogs recording message
 * boxes instead of showing them. DialogHarness builds that setup over a PresetLibrary loaded from
 * a TemporaryFolder and snapshots the presets file on disk, so a test can check the file changed
 * only when a preset was really added. Each test opens the name field by calling timerCallback
 * directly, types into the returned TextEditor, presses Return or Cancel, then checks the library,
 * the host, the diagnostics log and whether the window is still modal.
 */
#include "presets/PresetLibrary.h"
#include "scenes/InputDialogComponent.h"
#include "scenes/PresetDialogHost.h"
#include "support/DiagnosticCapture.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell
{
namespace
{
    // Hands the dialog fixed knob positions and records each list index it reports as added, so a
    // test can check what the new preset copied and where it landed.
    class FakeHost final : public PresetDialogHost
    {
    public:
        ParameterValues currentKnobPositions() const override { return positions; }
        void presetAdded (int listIndex) override { addedIndices.push_back (listIndex); }

        // Ten different values, so a preset holding them in another order or from another source
        // would not compare equal.
        ParameterValues positions{0.05f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.75f, 0.85f, 0.95f};
        // Stays empty unless presetAdded is called; an accepted name must add exactly one entry.
        std::vector<int> addedIndices;
    };

    /** The dialog as the main scene shows it: in a modal dialog window that does
        not own it, with the presets read from a fresh data folder. */
    struct DialogHarness
    {
        test::TemporaryFolder home;
        PresetLibrary presets;
        FakeHost host;
        test::ScriptedDialogs dialogs;
        // Declared after dialogs and before dialog, so the scripted dialogs are installed for the
        // dialog's whole life; members are destroyed in reverse order, so the override is removed
        // only after the dialog and window are gone.
        UserDialogs::ScopedOverride installDialogs{dialogs};
        InputDialogComponent dialog;
        // Declared after dialog, so the window is destroyed first; the destructor detaches the
        // dialog before that happens.
        juce::DialogWindow window{"Save Preset Name", juce::Colour (0xFF000000), true, false};
        // Contents of the presets file right after load, compared by presetsFileUnchanged.
        juce::MemoryBlock presetsFileBefore;

        DialogHarness()
        {
            // A fresh folder gives only the library's starting presets; tests take their count as
            // the index at which a new preset should appear.
            presets.load (home.get());
            presetsFile().loadFileAsData (presetsFileBefore);
            dialog.setHost (&host);
            dialog.setPresetLibrary (&presets);
            dialog.setBounds (0, 20, 300, 65);
            // Non-owned content: dialog is a member of the harness, so the window must not delete
            // it.
            window.setContentNonOwned (&dialog, true);
            // Non-blocking modal state, so the constructor returns at once and tests can later ask
            // isCurrentlyModal whether the dialog closed the window.
            window.enterModalState (false);
        }

        ~DialogHarness()
        {
            // Leaves the modal state and drops the window's pointer to the dialog before either
            // member is destroyed.
            window.exitModalState (0);
            window.clearContentComponent();
        }

        juce::File presetsFile() const { return juce::File (presets.presetsFilePath); }

        bool presetsFileUnchanged() const
        {
            juce::MemoryBlock now;
            presetsFile().loadFileAsData (now);
            return now == presetsFileBefore;
        }

        /** The name field as it is 20 ms after the window opened. */
        juce::TextEditor* openNameField()
        {
            // Called directly instead of waiting 20 ms; until this callback runs the label has no
            // editor and getCurrentTextEditor returns null.
            dialog.timerCallback();
            return dialog.getNameLabel().getCurrentTextEditor();
        }

        /** Puts text in the field as typing would. Off screen the field never has
            the keyboard focus, and a label takes a text change without focus for
            a click elsewhere, so the change is made without that message. */
        static void type (juce::TextEditor& editor, const juce::String& text)
        {
            // Appends to the current text, so a second call adds to what an earlier call typed.
            editor.setText (editor.getText() + text, false);
            editor.moveCaretToEnd();
        }

        static void pressReturn (juce::TextEditor& editor)
        {
            // deliverPostedMessages runs whatever the key press posted, so its effects are visible
            // once this returns.
            editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            test::deliverPostedMessages();
        }
    };
} // namespace

TEST (InputDialogComponent, ReturnAddsThePresetWithTheKnobPositionsSavesItAndClosesTheWindow)
{
    // Outer spaces, quote, ampersand and angle-bracket characters, and non-ASCII text; each must
    // come back exactly, outer spaces included, both in memory and after a reread from disk.
    const char* const names[] = {" Late Night Mix ", "Bass & \"Air\" <Joe's>", "Ünïcødé 名前"};

    for (const auto* rawName : names)
    {
        // fromUTF8 decodes the literals' bytes as UTF-8, which the plain const char* constructor
        // does not do.
        const auto name = juce::String::fromUTF8 (rawName);
        SCOPED_TRACE (name);
        // A fresh harness per name, so an earlier case's preset cannot shift the index checked in
        // the next.
        DialogHarness harness;
        const auto factoryCount = harness.presets.size();
        auto* editor = harness.openNameField();
        ASSERT_NE (editor, nullptr);
        // Started after the field opens, so only lines from typing and Return are captured.
        const test::DiagnosticCapture capture;

        DialogHarness::type (*editor, name);
        DialogHarness::pressReturn (*editor);

        ASSERT_EQ (harness.presets.size(), factoryCount + 1);
        // The new preset is appended: with 5 presets before, it sits at index 5.
        const auto* added = harness.presets.get (factoryCount);
        EXPECT_EQ (added->name, name);
        EXPECT_EQ (added->version, "1.0.1005");
        EXPECT_FALSE (added->isProtected);
        EXPECT_EQ (added->values, harness.host.positions);
        EXPECT_EQ (harness.host.addedIndices, std::vector<int>{factoryCount});
        EXPECT_TRUE (capture.contains (("Saving preset name : " + name).toStdString()));
        // A non-empty name saves with no message box.
        EXPECT_TRUE (harness.dialogs.shown.empty());
        EXPECT_FALSE (harness.window.isCurrentlyModal (false));

        // A second library loaded from the same folder shows the preset reached the file, not only
        // memory.
        PresetLibrary reread;
        reread.load (harness.home.get());
        ASSERT_EQ (reread.size(), factoryCount + 1);
        EXPECT_EQ (reread.get (factoryCount)->name, name);
        EXPECT_EQ (reread.get (factoryCount)->values, harness.host.positions);
    }
}

TEST (InputDialogComponent, ASecondPresetOfTheSameNameIsAddedAsAFurtherEntry)
{
    DialogHarness harness;
    const auto count = harness.presets.size();
    auto* editor = harness.openNameField();
    ASSERT_NE (editor, nullptr);

    DialogHarness::type (*editor, "EDM");
    DialogHarness::pressReturn (*editor);

    ASSERT_EQ (harness.presets.size(), count + 1);
    // The last preset from the folder stays protected, and the new entry follows it instead of
    // replacing it.
    EXPECT_TRUE (harness.presets.get (count - 1)->isProtected);
    EXPECT_EQ (harness.presets.get (count)->name, "EDM");
}

TEST (InputDialogComponent, ReturnOnAnEmptyNameWarnsAndKeepsTheDialogOpenForTyping)
{
    DialogHarness harness;
    const auto count = harness.presets.size();
    auto* editor = harness.openNameField();
    ASSERT_NE (editor, nullptr);
    const test::DiagnosticCapture capture;

    // Return with nothing typed.
    DialogHarness::pressReturn (*editor);

    ASSERT_EQ (harness.dialogs.shown.size(), (size_t) 1);
    const auto& box = harness.dialogs.shown.front();
    EXPECT_EQ (box.kind, "message");
    EXPECT_EQ (box.icon, UserDialogs::Icon::warning);
    EXPECT_EQ (box.title, "No preset name");
    EXPECT_EQ (box.message, "Please enter a valid preset name!");
    // The log line is written, with an empty name, before the name is rejected.
    EXPECT_TRUE (capture.contains ("Saving preset name : "));
    EXPECT_EQ (harness.presets.size(), count);
    EXPECT_TRUE (harness.host.addedIndices.empty());
    EXPECT_TRUE (harness.presetsFileUnchanged());
    EXPECT_TRUE (harness.window.isCurrentlyModal (false));

    // The same editor is still open after the warning, so the user types again without reopening
    // the field.
    ASSERT_EQ (harness.dialog.getNameLabel().getCurrentTextEditor(), editor);
    DialogHarness::type (*editor, "Second try");
    DialogHarness::pressReturn (*editor);

    // Index count shows the rejected attempt left no entry behind.
    EXPECT_EQ (harness.presets.get (count)->name, "Second try");
    EXPECT_FALSE (harness.window.isCurrentlyModal (false));
}

TEST (InputDialogComponent, CancelClosesTheWindowAndAddsNothing)
{
    // Cancel must add nothing whether the field is empty or holds a partly typed name.
    for (const auto* typedFirst : {"", "Half typed"})
    {
        SCOPED_TRACE (typedFirst);
        DialogHarness harness;
        const auto count = harness.presets.size();
        auto* editor = harness.openNameField();
        ASSERT_NE (editor, nullptr);
        DialogHarness::type (*editor, typedFirst);
        // Started after typing, so the cancel's log lines are the only ones captured.
        const test::DiagnosticCapture capture;

        auto& cancel = harness.dialog.getCancelButton();
        const auto centre = cancel.getLocalBounds().getCentre().toFloat();
        // Only a mouse-down is sent; Cancel must act on it.
        cancel.mouseDown (test::makeMouseEvent (cancel, centre, centre));

        // Exactly one line, so cancelling logs no "Saving preset name" line.
        EXPECT_EQ (capture.lines(), std::vector<std::string>{"cancel preset btn:"});
        EXPECT_EQ (harness.presets.size(), count);
        EXPECT_TRUE (harness.host.addedIndices.empty());
        EXPECT_TRUE (harness.presetsFileUnchanged());
        EXPECT_FALSE (harness.window.isCurrentlyModal (false));
    }
}

TEST (InputDialogComponent, ClickingElsewhereDiscardsTheTypedName)
{
    DialogHarness harness;
    const auto count = harness.presets.size();
    auto* editor = harness.openNameField();
    ASSERT_NE (editor, nullptr);
    DialogHarness::type (*editor, "Draft");

    // What the name field is told when a click lands outside it while it edits.
    static_cast<juce::Component&> (harness.dialog.getNameLabel()).inputAttemptWhenModal();

    // The draft is gone and the editor closed, but the window is still modal: a click elsewhere
    // neither saves nor closes.
    auto& label = harness.dialog.getNameLabel();
    EXPECT_EQ (label.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (label.getText(), "");
    EXPECT_EQ (harness.presets.size(), count);
    EXPECT_TRUE (harness.dialogs.shown.empty());
    EXPECT_TRUE (harness.window.isCurrentlyModal (false));
}

TEST (InputDialogComponent, TheNameFieldOpensForTypingOnceShortlyAfterConstruction)
{
    // A bare dialog outside any window, so the timer is started by construction alone.
    InputDialogComponent dialog;

    EXPECT_TRUE (dialog.isTimerRunning());
    EXPECT_EQ (dialog.getTimerInterval(), 20);
    EXPECT_EQ (dialog.getNameLabel().getCurrentTextEditor(), nullptr);

    // One call opens the editor and stops the timer, so the field opens only once.
    dialog.timerCallback();

    EXPECT_NE (dialog.getNameLabel().getCurrentTextEditor(), nullptr);
    EXPECT_FALSE (dialog.isTimerRunning());
}

TEST (InputDialogComponent, KeysThatReachTheDialogStopThereExceptEscape)
{
    // consumed is keyPressed's result, logged whether "enter pressed" was written: only a plain
    // Return logs, Return with Shift, Ctrl or Alt and a letter are swallowed silently, and Escape
    // alone is passed on.
    const struct
    {
        juce::KeyPress key;
        bool consumed;
        bool logged;
    } cases[] = {
        {juce::KeyPress (juce::KeyPress::returnKey), true, true},
        {juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), true, false},
        {juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0), true, false},
        {juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0), true, false},
        {juce::KeyPress ('a', {}, 'a'), true, false},
        {juce::KeyPress (juce::KeyPress::escapeKey), false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        // A fresh dialog and capture per key, so each case sees only its own log lines.
        InputDialogComponent dialog;
        const test::DiagnosticCapture capture;

        EXPECT_EQ (dialog.keyPressed (c.key, &dialog), c.consumed);
        EXPECT_EQ (capture.contains ("enter pressed"), c.logged);
    }
}

TEST (InputDialogComponent, TheCancelButtonSitsCentredUnderTheNameField)
{
    // At width 300 the field has 5 px margins, 290 by 24; the 80-wide button starts at y = 5 + 24
    // + 5 = 34 and x = 107, so its centre 147 is 3 px left of the field's 150; at 400 both move
    // right by 50.
    const struct
    {
        int width;
        juce::Rectangle<int> field;
        juce::Rectangle<int> cancel;
    } cases[] = {
        {300, {5, 5, 290, 24}, {107, 34, 80, 25}},
        {400, {5, 5, 390, 24}, {157, 34, 80, 25}},
    };

    for (const auto& c : cases)
    {
        InputDialogComponent dialog;
        // Height 65 as in the harness; setSize runs the layout checked below.
        dialog.setSize (c.width, 65);

        EXPECT_EQ (dialog.getNameLabel().getBounds(), c.field);
        EXPECT_EQ (dialog.getCancelButton().getBounds(), c.cancel);
    }
}

} // namespace tarnwell

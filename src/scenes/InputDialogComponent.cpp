/*
 * Lets the user name and save a user preset from a modal window. Construction builds a name field
 * and a CANCEL button and starts a one-shot timer that opens the field's editor. A committed name
 * reaches addUserPreset through labelTextChanged, and Return on an empty field reaches it through
 * NameField's hook. A successful save and a CANCEL click both end in closeDialog, which ends the
 * parent window's modal state.
 */
#include "scenes/InputDialogComponent.h"

#include "common/DiagnosticLog.h"
#include "presets/PresetLibrary.h"
#include "scenes/PresetDialogHost.h"
#include "scenes/UserDialogs.h"

#include <functional>

namespace tarnwell
{

namespace
{
    /** The name field. A label reports only a changed text, so Return on an empty
        field would close the editor without a word; this field lets the dialog
        warn instead and keeps the editor open for the name. */
    class NameField final : public juce::Label
    {
    public:
        std::function<void()> onReturnWithoutText;

    private:
        void textEditorReturnKeyPressed (juce::TextEditor& editor) override
        {
            // The base call is skipped on an empty field, so the editor stays open while the
            // warning shows; a non-empty text takes the usual path and may end in
            // labelTextChanged.
            if (editor.getText().isEmpty() && onReturnWithoutText != nullptr)
                onReturnWithoutText();
            else
                juce::Label::textEditorReturnKeyPressed (editor);
        }
    };
} // namespace

InputDialogComponent::InputDialogComponent()
{
    auto field = std::make_unique<NameField>();
    // An empty name makes addUserPreset show the missing-name warning and return without closing.
    field->onReturnWithoutText = [this] { addUserPreset ({}); };
    nameLabel = std::move (field);
    addAndMakeVisible (*nameLabel);
    nameLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xFFEEEEEE));
    nameLabel->setColour (juce::Label::textColourId, juce::Colour (0xFF000000));
    nameLabel->setColour (juce::Label::outlineColourId, juce::Colour (0xFFFFFFFF));
    nameLabel->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xFFFFFFFF));
    nameLabel->setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xFF000000));
    nameLabel->setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xFFFFFFFF));
    nameLabel->addListener (this);
    // Edits on a single click, not on double click, and losing focus discards the typed text, so
    // only Return commits a name.
    nameLabel->setEditable (true, false, true);

    cancelButton = std::make_unique<TWButton>();
    addAndMakeVisible (*cancelButton);
    cancelButton->text = "CANCEL";
    cancelButton->setBounds (5, 30, 80, 25);
    cancelButton->selected = false;
    cancelButton->normalBackground = juce::Colour (0xFF444444);
    cancelButton->setEnabled (true);
    cancelButton->borderThickness = 0.0f;
    cancelButton->listener = this;
    cancelButton->refreshColours();

    addKeyListener (this);
    // The editor is opened from the first timer tick rather than here, where the component has no
    // parent yet.
    startTimer (editorDelayMs);
}

InputDialogComponent::~InputDialogComponent()
{
    // Stops the one-shot timer in case it has not fired, so showEditor never runs on a destroyed
    // field.
    stopTimer();
    removeKeyListener (this);
    nameLabel->removeListener (this);
    cancelButton->listener = nullptr;
}

void InputDialogComponent::resized()
{
    nameLabel->setBounds (5, 5, getWidth() - 10, 24);
    // Centres the 80-wide button under the field: with width 300 the field spans 5 to 295, so x is
    // 295 / 2 - 40 = 107 and y is 5 + 24 + 5 = 34.
    const auto x = (nameLabel->getX() + nameLabel->getWidth()) / 2 - 40;
    const auto y = nameLabel->getY() + nameLabel->getHeight() + 5;
    cancelButton->setBounds (x, y, 80, 25);
}

void InputDialogComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void InputDialogComponent::timerCallback()
{
    nameLabel->showEditor();
    stopTimer();
}

void InputDialogComponent::labelTextChanged (juce::Label* label)
{
    if (label == nameLabel.get())
        addUserPreset (nameLabel->getText());
}

bool InputDialogComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() == juce::KeyPress::returnKey && !key.getModifiers().isAnyModifierKeyDown())
        DiagnosticLog::line ("enter pressed");

    // Escape goes on to the window, whose close button it triggers; every other
    // key ends here so that the window does not act on keys meant for the name.
    return key != juce::KeyPress::escapeKey;
}

void InputDialogComponent::buttonClicked (TWButton* button)
{
    if (button != cancelButton.get())
        return;

    DiagnosticLog::line ("cancel preset btn:");
    closeDialog();
}

void InputDialogComponent::addUserPreset (const juce::String& name)
{
    DiagnosticLog::line ("Saving preset name : ", name);

    if (name.isEmpty())
    {
        UserDialogs::get().showMessage (UserDialogs::Icon::warning, "No preset name",
                                        "Please enter a valid preset name!");
        return;
    }

    // Without a host or library the name is dropped silently and the window stays open.
    if (host == nullptr || library == nullptr)
        return;

    auto preset = std::make_unique<Preset>();
    preset->name = name;
    preset->version = Preset::buildVersion;
    preset->isProtected = false;
    preset->values = host->currentKnobPositions();

    const auto listIndex = library->add (std::move (preset));
    host->presetAdded (listIndex);
    library->save();
    closeDialog();
}

void InputDialogComponent::closeDialog()
{
    if (auto* window = getParentComponent())
        window->exitModalState (0);
}

} // namespace tarnwell

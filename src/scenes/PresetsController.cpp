/*
 * Links a combo box, a fixed array of controls and a preset library, whose item ids are list index
 * plus one (id 0 selects nothing). refresh fills the box and selects an index; the asynchronous
 * change then leads to apply, which moves the controls and the parameters through applyPositions.
 * The name dialog is owned here and its window is tracked by a SafePointer. presetAdded only
 * records the new index, and refreshIfAdded acts on it later. eraseSelected asks before deleting
 * and guards its callback with a weak reference.
 */
#include "scenes/PresetsController.h"

#include "presets/PresetLibrary.h"
#include "scenes/UserDialogs.h"

namespace tarnwell
{

PresetsController::PresetsController (juce::ComboBox& box, Controls controlsInOrder, PresetDialogHost& host)
    : presetsBox (box)
    , controls (controlsInOrder)
    , dialogHost (host)
{
}

PresetsController::~PresetsController()
{
    // Closes the name dialog's window if it is still open, so it does not outlive the controller.
    if (presetDialogWindow != nullptr)
        delete presetDialogWindow.getComponent();
}

void PresetsController::refresh (int index)
{
    presetsBox.clear (juce::sendNotificationAsync);

    if (library != nullptr)
        for (int i = 0; i < library->size(); ++i)
            presetsBox.addItem (library->get (i)->name, i + 1);

    // List index 0 becomes item id 1.
    presetsBox.setSelectedId (index + 1, juce::sendNotificationAsync);
}

void PresetsController::apply (int id)
{
    const auto* preset = library != nullptr ? library->get (id - 1) : nullptr;
    if (id == 0 || preset == nullptr)
        return;

    applyPositions (preset->values);
}

void PresetsController::applyPositions (const ParameterValues& positions)
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        // Each position is clamped, so 1.2 becomes 1.0 and -0.1 becomes 0.0.
        const auto value = juce::jlimit (0.0f, 1.0f, positions[i]);
        controls[i]->setValue (value);
        // The parameter gets the same clamped value as the control.
        masteringParameters[i].store (value);
    }
}

ParameterValues PresetsController::currentPositions() const
{
    ParameterValues positions{};
    for (size_t i = 0; i < controls.size(); ++i)
        positions[i] = controls[i]->getValue();
    return positions;
}

void PresetsController::showNameDialog()
{
    // An open window is deleted before presetDialog is replaced, so no window keeps showing a
    // dialog that has been destroyed.
    if (presetDialogWindow != nullptr)
        delete presetDialogWindow.getComponent();

    presetDialog = std::make_unique<InputDialogComponent>();
    presetDialog->setHost (&dialogHost);
    presetDialog->setPresetLibrary (library);
    presetDialog->setBounds (0, 20, 300, 65);
    presetDialogWindow = UserDialogs::get().showDialogWindow ("Save Preset Name", *presetDialog);
}

void PresetsController::presetAdded (int listIndex)
{
    // Only records the index; refreshIfAdded does the refilling later.
    presetIndexToSelect = listIndex;
    presetListChanged = true;
}

void PresetsController::refreshIfAdded()
{
    if (!presetListChanged)
        return;

    // The flag is cleared first, so each added preset causes one refresh.
    presetListChanged = false;
    refresh (presetIndexToSelect);
}

void PresetsController::eraseSelected()
{
    const int index = presetsBox.getSelectedId() - 1;
    const auto* preset = library != nullptr ? library->get (index) : nullptr;
    if (preset == nullptr)
        return;

    if (preset->isProtected)
    {
        UserDialogs::get().showMessage (UserDialogs::Icon::warning, "Erase preset",
                                        "This preset is part of the program and cannot be deleted. Only user "
                                        "defined presets can be deleted!\n\nPreset: " +
                                            preset->name);
        return;
    }

    // The answer comes later through a callback, so a weak reference sees whether the controller
    // still exists.
    juce::WeakReference<PresetsController> self (this);
    UserDialogs::get().askOkCancel (UserDialogs::Icon::warning, "Delete Preset",
                                    "Are you sure you want to delete the preset: " + preset->name,
                                    [self, index, preset] (bool ok)
                                    {
                                        // The list may have changed while the question was open.
                                        if (self == nullptr || !ok || self->library->get (index) != preset)
                                            return;
                                        // Removes the preset, then selects the first entry, then
                                        // writes the list.
                                        self->library->remove (index);
                                        self->refresh (0);
                                        self->library->save();
                                    });
}

} // namespace tarnwell

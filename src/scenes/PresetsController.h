#pragma once

#include "common/MasteringParameters.h"
#include "controls/TWKnob.h"
#include "scenes/InputDialogComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tarnwell
{

class PresetDialogHost;
class PresetLibrary;

/** Keeps the presets box, the ten controls and the preset list in step: fills the
    box from the list, moves the controls and parameters to the chosen preset, and
    adds and erases user presets, asking the user where the program does. The
    screen that owns the box, the controls and this object passes its events on.
    Message thread only. */
class PresetsController final
{
public:
    /** The controls a preset moves, in parameter order. */
    using Controls = std::array<TWKnob*, numMasteringParameters>;

    /** box, controls and dialogHost outlive the controller. */
    PresetsController (juce::ComboBox& box, Controls controls, PresetDialogHost& dialogHost);
    ~PresetsController();

    /** The list behind the box; set once, before use, and it outlives the controller. */
    void setLibrary (PresetLibrary* newLibrary) { library = newLibrary; }

    /** Fills the box from the list and selects list index. Clearing the box resets
        its selection, so every refresh ends in one later change that applies the
        selected preset. */
    void refresh (int index);

    /** Moves the controls and the parameters to the preset with box item id, each
        value clamped to 0..1, without feedback texts; nothing for id 0. */
    void apply (int id);

    /** Moves the controls and the parameters to positions, each clamped to 0..1. */
    void applyPositions (const ParameterValues& positions);

    /** The positions of the ten controls (0..1), in parameter order. */
    ParameterValues currentPositions() const;

    /** Opens the "Save Preset Name" dialog, which adds a preset at the current positions. */
    void showNameDialog();

    /** The dialog added a preset at listIndex: the next refreshIfAdded lists and selects it. */
    void presetAdded (int listIndex);

    /** Refreshes the box when a preset was added since the previous call. */
    void refreshIfAdded();

    /** Erases the selected user preset once the user confirms; factory presets are refused. */
    void eraseSelected();

    InputDialogComponent* getNameDialog() { return presetDialog.get(); }

private:
    juce::ComboBox& presetsBox;
    const Controls controls;
    PresetDialogHost& dialogHost;
    PresetLibrary* library = nullptr;

    bool presetListChanged = false;
    int presetIndexToSelect = 0;

    std::unique_ptr<InputDialogComponent> presetDialog;
    juce::Component::SafePointer<juce::Component> presetDialogWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetsController)
    JUCE_DECLARE_NON_COPYABLE (PresetsController)
};

} // namespace tarnwell

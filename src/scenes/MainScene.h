#pragma once

#include "controls/FeedbackTextDisplay.h"
#include "controls/TWButton.h"
#include "controls/TWButtonListener.h"
#include "controls/TWKnob.h"
#include "controls/TWKnobLabel.h"
#include "controls/TWKnobListener.h"
#include "controls/TarnwellIcon.h"
#include "engine/Processor.h"
#include "playback/PlayerComponent.h"
#include "playback/PlayerHost.h"
#include "scenes/ComparisonReadouts.h"
#include "scenes/InputDialogComponent.h"
#include "scenes/InstructionOverlayComponent.h"
#include "scenes/LoadedNames.h"
#include "scenes/OptionsScene.h"
#include "scenes/OutputSettingsController.h"
#include "scenes/PresetDialogHost.h"
#include "scenes/PresetsController.h"
#include "scenes/ProcessingScene.h"
#include "scenes/RecipeOffer.h"
#include "scenes/SaveScene.h"
#include "scenes/TonalBalanceScene.h"
#include "scenes/UserFeedbackComponent.h"
#include "scenes/WaveformInteraction.h"
#include "waveform/WaveFormView.h"
#include "waveform/WaveformHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tarnwell
{

/** The one screen of the program: the eight mastering knobs, the buttons, the
    presets box, the player panel, the two waveform views, and the processing,
    options and save screens shown over it. It lays them out and turns the
    buttons, keys, drops and the processor's polled job states into the load,
    process and screen flows; its 50 ms timer follows the processor's jobs, the
    waveform drawings and playback. The presets and the mouse on the waveform
    views are handed to a PresetsController and a WaveformInteraction it owns.
    Message thread only. */
class MainScene final : public juce::Component,
                        public TWKnobListener,
                        public TWButtonListener,
                        public ProcessorListener,
                        public juce::Timer,
                        public juce::KeyListener,
                        public juce::FileDragAndDropTarget,
                        public juce::ComboBox::Listener,
                        public PlayerHost,
                        public WaveformHost,
                        public PresetDialogHost,
                        public FeedbackTextDisplay,
                        public juce::FocusChangeListener
{
public:
    static constexpr int numKnobs = 8;

    MainScene();
    ~MainScene() override;

    /** Gives the scene and the screens that read it the processor; once, before use. */
    void setProcessor (Processor* newProcessor);

    /** Gives the scene the preset list behind the presets box; once, before use. */
    void setPresetLibrary (PresetLibrary* library);

    /** Reads the output settings kept in dataFolder (settings.xml) and keeps them
        there as the user changes them; after setProcessor. */
    void loadOutputSettings (const juce::File& dataFolder);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void mouseDown (const juce::MouseEvent&) override {}

    void timerCallback() override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void knobValueChanged (TWKnob* knob) override;
    void buttonClicked (TWButton* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    //==============================================================================
    /** Fills the presets box from the preset list and selects list index. */
    void refreshPresetList (int index);

    /** Moves all ten knobs and parameters to the preset with box item id. */
    void applyPreset (int id);

    /** Starts loading file, as BROWSE and a drop do. A master that carries its
        recipe is loaded as a source too; the user is offered its settings. */
    void loadFile (const juce::File& file);

    /** Opens file exactly as dropping it on the window does. */
    void openFile (const juce::File& file);

    //==============================================================================
    // What the player, the waveform views and the preset dialog ask of the scene.
    void showFeedback (const juce::String& text, FeedbackCorner corner) override;
    void showText (const juce::String& text, FeedbackCorner corner) override;
    void updateWaveformHighlight() override;
    void waveformMouseDown (WaveFormView& view, const juce::MouseEvent& event) override;
    void waveformMouseMove (WaveFormView&, const juce::MouseEvent&) override {}
    void selectionDragged (WaveFormView& view, const juce::MouseEvent& event) override;
    void clearSelection() override;
    ParameterValues currentKnobPositions() const override;
    void presetAdded (int listIndex) override;

    //==============================================================================
    TWKnob& getKnob (int index) { return *knobs[(size_t) index]; }
    TWKnobLabel& getKnobLabel (int index) { return *knobLabels[(size_t) index]; }
    TWButton& getBrowseButton() { return *browseButton; }
    TWButton& getProcessButton() { return *processButton; }
    TWButton& getSaveButton() { return *saveButton; }
    TWButton& getOptionsButton() { return *optionsButton; }
    TWButton& getPresetSaveButton() { return *presetSaveButton; }
    TWButton& getEraseButton() { return *eraseButton; }
    TWButton& getReferenceButton() { return *referenceButton; }
    TWButton& getAssistButton() { return *assistButton; }
    TWButton& getBalanceButton() { return *balanceButton; }
    PlayerComponent& getPlayerComponent() { return *playerComponent; }
    WaveFormView& getSourceView() { return *sourceView; }
    WaveFormView& getProcessedView() { return *processedView; }
    ComparisonReadouts& getComparisonReadouts() { return *comparisonReadouts; }
    UserFeedbackComponent& getFeedback() { return *feedback; }
    juce::ComboBox& getPresetsBox() { return *presetsBox; }
    ProcessingScene& getProcessingScene() { return *processingScene; }
    OptionsScene& getOptionsScene() { return *optionsScene; }
    SaveScene& getSaveScene() { return *saveScene; }
    TonalBalanceScene& getTonalBalanceScene() { return *tonalBalanceScene; }
    InstructionOverlayComponent& getInstructionOverlay() { return *instructionOverlay; }
    TarnwellIcon& getLogo() { return *logo; }
    LoadedNames& getLoadedNames() { return loadedNames; }
    InputDialogComponent* getPresetDialog() { return presetsController->getNameDialog(); }
    bool isSelectionActive() const { return waveformInteraction->isSelectionActive(); }

    const juce::Colour panelColour{0xFF272B2E};

private:
    void createKnobs();
    std::unique_ptr<TWButton> createButton (const juce::String& text, juce::Rectangle<int> bounds,
                                            bool enabled);
    void createPresetsBox();
    void createScreens();
    PresetsController::Controls presetControls();

    void offerRecipeOf (const juce::File& file);
    void takeRecipe (const RecipeOffer::Takeover& takeover, const RecipeSource& source,
                     const juce::File& master);
    /** After a master's settings are taken: offers its mix, found beside it, in its place. */
    void offerSourceOf (const RecipeSource& source, const juce::File& master);
    void openInstead (const juce::File& file);
    void browsePressed();
    void referencePressed();
    void referenceLoadPolled();
    void assistPressed();
    void askForTarget (const juce::String& why);
    void takeAssistOutcome();
    /** Says why the ASSIST that just ended failed, if it did. */
    void showAssistFailure();
    void setAssistedPositions (const ParameterValues& positions);
    void comparisonPolled();
    void processPressed();
    void confirmProcessing();
    void dropResultAndConfirmProcessing();
    void startProcessing();
    void savePressed();
    void showNoOutputDevice();
    bool refuseWhileBusy();
    /** Shows why a job must not start (JobMemory) and says whether it must not. */
    bool refuseWithoutMemory (const juce::Result& fits);

    void processorStateSeen (ProcessorState state);
    /** A load that failed or was cancelled leaves everything as it was; one
        that read its file starts anew. */
    void loadEnded();
    void showNewSource();
    void showNoResult();
    void followDeliverable();
    void deliverableReplaced();
    void saveStarted();
    void saveEnded();
    void showCancelledJob();
    void takeKeyboardFocusFromAnotherWindow();
    void overviewsPolled();
    void setButtonEnabled (TWButton& button, bool enabled);

    Processor* processor = nullptr;

    /** Whether the job under way is an ASSIST, whose failure leaves the track as it was. */
    bool assistRunning = false;

    /** Whether the job under way is a load, whose end the scene has not seen yet. */
    bool loadRunning = false;

    /** A file to open once the running load has ended. */
    juce::File fileAfterLoad;

    std::array<std::unique_ptr<TWKnobLabel>, numKnobs> knobLabels;
    std::array<std::unique_ptr<TWKnob>, numKnobs> knobs;
    std::unique_ptr<TWButton> browseButton, processButton, saveButton, optionsButton;
    std::unique_ptr<PlayerComponent> playerComponent;
    std::unique_ptr<WaveFormView> sourceView;
    std::unique_ptr<InstructionOverlayComponent> instructionOverlay;
    std::unique_ptr<WaveFormView> processedView;
    std::unique_ptr<ComparisonReadouts> comparisonReadouts;
    std::unique_ptr<juce::ComboBox> presetsBox;
    std::unique_ptr<TWButton> presetSaveButton, eraseButton;
    std::unique_ptr<TWButton> referenceButton, assistButton, balanceButton;
    std::unique_ptr<TarnwellIcon> logo;
    std::unique_ptr<ProcessingScene> processingScene;
    std::unique_ptr<OptionsScene> optionsScene;
    std::unique_ptr<SaveScene> saveScene;
    std::unique_ptr<TonalBalanceScene> tonalBalanceScene;
    std::unique_ptr<UserFeedbackComponent> feedback;

    std::unique_ptr<PresetsController> presetsController;
    std::unique_ptr<WaveformInteraction> waveformInteraction;
    std::unique_ptr<OutputSettingsController> outputSettings;
    LoadedNames loadedNames;

    // The B the lower view and the player were last given: a rerun of the output
    // stage replaces the processor's.
    AudioBufferPtr shownDeliverable;

    // A reference load the user asked for, until its outcome has been seen.
    bool referenceRequested = false;
    // The comparison the picture and B's readout were last given.
    int shownComparisonRevision = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainScene)
};

} // namespace tarnwell

/*
 * Builds the main window's controls and turns their clicks, drops and key presses into jobs on the
 * Processor handed in by setProcessor. It builds one knob per knobSetups entry, the top row of
 * buttons, the player panel, two waveform views, the strip buttons under the pictures, and hidden
 * full-size screens over them. A 50 ms timer does most of the work after that. It reads the
 * processor's state, the views' overview states, the result buffer and the reference, and it
 * enables buttons, shows results and opens dialogs to match. Flags kept between ticks link a user
 * action to the tick that sees it end: loadRunning, assistRunning, referenceRequested,
 * shownDeliverable and fileAfterLoad. Dialog callbacks hold a SafePointer, so a choice made after
 * the scene is gone does nothing.
 */
#include "scenes/MainScene.h"

#include "assist/MasteringAssistant.h"
#include "audiofiles/AudioFileTypes.h"
#include "audiofiles/EmbeddedRecipe.h"
#include "audiofiles/RecipeSourceFinder.h"
#include "common/DiagnosticLog.h"
#include "common/MasteringParameters.h"
#include "engine/JobMemory.h"
#include "scenes/AssistReport.h"
#include "scenes/KnobFeedback.h"
#include "scenes/UserDialogs.h"

namespace tarnwell
{

namespace
{
    // One row per knob: the caption above it, the labels of its steps (their count becomes the
    // label's stepCount), the knob's name, its starting position in 0..1 and its x in the scene.
    struct KnobSetup
    {
        const char* caption;
        std::initializer_list<const char*> stepLabels;
        const char* knobName;
        float defaultValue;
        int x;
    };

    // The position of a row in this table becomes the knob's parameterIndex. knobValueChanged,
    // presetControls and setAssistedPositions all index parameters with it, so the rows must stay
    // in parameter order.
    const std::array<KnobSetup, MainScene::numKnobs> knobSetups{{
        {"LOW FREQ CUT", {"0hz", "10hz", "20hz", "30hz", "40hz", "50hz", "60hz"}, "Low Cut", 0.25f, 40},
        {"SUB ENHANCE", {"-6db", "-3db", "0db", "3db", "6db"}, "SUB", 0.7f, 136},
        {"BODY LEVEL", {"-4db", "-2db", "0db", "2db", "4db"}, "BODY", 0.25f, 232},
        {"CLARITY", {"-20%", "-10%", "0%", "10%", "20%"}, "CLARITY", 0.5f, 328},
        {"BRIGHTNESS", {"-4db", "-2db", "0db", "2db", "4db"}, "BRIGHTNESS", 0.75f, 424},
        {"LOUDNESS", {"0db", "2db", "4db", "6db", "8db"}, "LOUDNESS", 0.5f, 520},
        {"COMPRESSION", {"1.0x", "1.5x", "2.0x", "2.5x", "3.0x"}, "COMPRESSION", 0.15f, 616},
        {"QUALITY", {"Fast", "Low", "Med", "High", "Best"}, "QUALITY", 0.45f, 712},
    }};

    // The shared top edge of every knob's bounds; each row only supplies the x.
    constexpr int knobY = 290;

    // The reference, ASSIST and the tonal-balance picture share the strip under
    // the pictures with MATCH, right of its text and above the knobs' rings.
    constexpr int stripY = 40 + ComparisonReadouts::stripTop;
    constexpr int stripButtonHeight = ComparisonReadouts::stripHeight;
} // namespace

// The order of construction matters. presetsBox takes its x from the player panel. SAVE and ERASE
// take their x from presetsBox. The screens must exist before presetControls reads the options
// screen's knobs. The feedback overlay is added last so it draws above every other child.
MainScene::MainScene()
{
    createKnobs();

    // PROCESS and SAVE start disabled; overviewsPolled enables them once a source or a result
    // overview is shown.
    browseButton = createButton ("BROWSE", {710, 10, 80, 25}, true);
    processButton = createButton ("PROCESS", {625, 10, 80, 25}, false);
    saveButton = createButton ("SAVE", {540, 10, 80, 25}, false);
    optionsButton = createButton ("OPTIONS", {455, 10, 80, 25}, true);

    // The player panel is as wide as its buttons, so the presets box beside it hides none of them.
    playerComponent = std::make_unique<PlayerComponent> (this);
    // The reference button's right edge, measured inside the panel, is the panel's width. The
    // panel therefore ends exactly where its last button ends.
    playerComponent->setBounds (10, 10, playerComponent->getReferenceButton().getRight(), 25);
    addAndMakeVisible (*playerComponent);

    sourceView = std::make_unique<WaveFormView> (this);
    sourceView->setBounds (10, 40, 400, 100);
    addAndMakeVisible (*sourceView);
    sourceView->repaint();

    // The overlay gets its bounds in resized, where it is laid exactly over sourceView.
    instructionOverlay = std::make_unique<InstructionOverlayComponent> (
        "Drag and Drop source audio file here or click browse!");
    addAndMakeVisible (*instructionOverlay);

    processedView = std::make_unique<WaveFormView> (this);
    processedView->setBounds (10, 145, 400, 100);
    addAndMakeVisible (*processedView);
    processedView->repaint();

    // The readouts are given their bounds in resized, over the top of sourceView.
    comparisonReadouts = std::make_unique<ComparisonReadouts> (*playerComponent);
    addAndMakeVisible (*comparisonReadouts);

    createPresetsBox();
    // With presetsBox 170 wide, starting 5 px right of the player panel, the preset SAVE starts 5
    // px after the box and ERASE 5 px after that, each 45 wide.
    presetSaveButton = createButton ("SAVE", {presetsBox->getRight() + 5, 10, 45, 25}, true);
    eraseButton = createButton ("ERASE", {presetSaveButton->getRight() + 5, 10, 45, 25}, true);

    // The x positions leave 5 px gaps. 560 plus 75 is 635, so ASSIST starts at 640. 640 plus 70 is
    // 710, so BALANCE starts at 715 and ends at 790. ASSIST starts disabled; the timer then keeps
    // it in step with PROCESS.
    referenceButton = createButton ("REFERENCE", {560, stripY, 75, stripButtonHeight}, true);
    assistButton = createButton ("ASSIST", {640, stripY, 70, stripButtonHeight}, false);
    balanceButton = createButton ("BALANCE", {715, stripY, 75, stripButtonHeight}, true);

    logo = std::make_unique<TarnwellIcon>();
    logo->setBounds (340, 110, 120, 120);
    addAndMakeVisible (*logo);

    // Added after the views and buttons, so the name tags sit above them. The screens and the
    // feedback overlay are added later and cover the tags.
    loadedNames.addTo (*this);
    createScreens();
    // presetControls is evaluated here and needs both the knobs and optionsScene, which is why
    // createKnobs and createScreens ran first.
    presetsController = std::make_unique<PresetsController> (*presetsBox, presetControls(), *this);
    waveformInteraction =
        std::make_unique<WaveformInteraction> (*playerComponent, *sourceView, *processedView);
    outputSettings = std::make_unique<OutputSettingsController> (*optionsScene, *saveScene);
    // Each change of output settings reaches the readouts as the ceiling, the target loudness
    // (nullopt when the target is off) and its tolerance.
    outputSettings->onSettingsChanged = [this] (const OutputSettings& settings)
    {
        const auto& target = settings.target;
        comparisonReadouts->setOutputGoals (
            settings.ceilingDbtp, target.isOff() ? std::nullopt : std::optional<double> (target.getLufs()),
            target.getToleranceLu());
    };
    playerComponent->onNoOutputDevice = [this] { showNoOutputDevice(); };
    saveScene->onSaveStarted = [this] { saveStarted(); };
    saveScene->onSaveEnded = [this] { saveEnded(); };
    updateWaveformHighlight();

    // The space bar is the scene's from the start: it takes the keyboard focus
    // whenever its window does (see globalFocusChanged).
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // The overlay covers the whole 800 by 400 scene but takes no mouse clicks, so the controls
    // under it still get their clicks.
    feedback = std::make_unique<UserFeedbackComponent>();
    feedback->setBounds (0, 0, 800, 400);
    feedback->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*feedback);
    // The options screen shows its messages through this scene's showFeedback, on the same
    // overlay.
    optionsScene->setFeedbackDisplay (this);

    // At 50 ms the processor is polled about twenty times a second; every reaction to a job's
    // progress waits for one of these ticks.
    startTimer (50);
}

// The timer stops first, so no tick runs while members are being torn down. The listeners are
// removed before the objects they listen to go. The controllers, which were built with references
// to the box, the views and the screens, are reset before those components.
MainScene::~MainScene()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeKeyListener (this);
    presetsBox->removeListener (this);
    presetsController.reset();
    waveformInteraction.reset();
    outputSettings.reset();

    feedback.reset();
    comparisonReadouts.reset();
    playerComponent.reset();
    sourceView.reset();
    processedView.reset();
    knobs = {};
    knobLabels = {};
    browseButton.reset();
    processButton.reset();
    saveButton.reset();
    optionsButton.reset();
    presetSaveButton.reset();
    eraseButton.reset();
    referenceButton.reset();
    assistButton.reset();
    balanceButton.reset();
    processingScene.reset();
    optionsScene.reset();
    saveScene.reset();
    tonalBalanceScene.reset();
    presetsBox.reset();
    logo.reset();
    instructionOverlay.reset();
}

// Each label is added before its knob, so the knob draws above its label. Each knob starts at its
// default position and reports turns to this scene.
void MainScene::createKnobs()
{
    for (size_t i = 0; i < knobSetups.size(); ++i)
    {
        const auto& setup = knobSetups[i];

        auto label = std::make_unique<TWKnobLabel>();
        label->caption = setup.caption;
        // Copies the row's C strings into a StringArray. LOW FREQ CUT has seven step labels, so
        // its stepCount is 7; the other rows have five.
        label->stepLabels = juce::StringArray (setup.stepLabels.begin(), (int) setup.stepLabels.size());
        label->stepCount = (int) setup.stepLabels.size();
        addAndMakeVisible (*label);

        auto knob = std::make_unique<TWKnob> (1.0f);
        // Every knob works in 0..1 with a step of 0.001, so a position maps to a parameter at 1000
        // steps per knob.
        knob->setRange (0.0f, 1.0f, 0.001f);
        knob->parameterIndex = (int) i;
        knob->knobName = setup.knobName;
        knob->defaultValue = setup.defaultValue;
        knob->setValue (setup.defaultValue);
        knob->listener = this;
        knob->setTopLeftPosition (setup.x, knobY);
        addAndMakeVisible (*knob);
        label->attachToKnob (knob.get());

        knobLabels[i] = std::move (label);
        knobs[i] = std::move (knob);
    }
}

// Adds the button as a child but hands ownership back to the caller through the returned pointer.
// refreshColours runs after setEnabled so the button's look matches its enabled state.
std::unique_ptr<TWButton> MainScene::createButton (const juce::String& text, juce::Rectangle<int> bounds,
                                                   bool enabled)
{
    auto button = std::make_unique<TWButton>();
    button->text = text;
    button->selected = false;
    button->borderThickness = 0.0f;
    button->listener = this;
    button->setBounds (bounds);
    button->setEnabled (enabled);
    button->refreshColours();
    addAndMakeVisible (*button);
    return button;
}

// Must run after the player panel has its bounds, since the box starts 5 px right of the panel.
// Its changes reach comboBoxChanged.
void MainScene::createPresetsBox()
{
    presetsBox = std::make_unique<juce::ComboBox> ("testBox");
    presetsBox->setBounds (playerComponent->getRight() + 5, 10, 170, 25);
    presetsBox->setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    presetsBox->setColour (juce::ComboBox::textColourId, juce::Colours::white);
    presetsBox->setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    presetsBox->setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
    presetsBox->setColour (juce::ComboBox::buttonColourId, juce::Colours::black);
    addAndMakeVisible (*presetsBox);
    presetsBox->addListener (this);
}

void MainScene::createScreens()
{
    // addChildComponent leaves each screen hidden. Children added later stack above earlier ones,
    // so the save screen lies over options, options over processing, and processing over tonal
    // balance.
    processingScene = std::make_unique<ProcessingScene>();
    optionsScene = std::make_unique<OptionsScene>();
    saveScene = std::make_unique<SaveScene>();
    tonalBalanceScene = std::make_unique<TonalBalanceScene>();

    // The processing screen lies over the picture, which a job may be started under.
    for (juce::Component* screen : std::initializer_list<juce::Component*>{
             tonalBalanceScene.get(), processingScene.get(), optionsScene.get(), saveScene.get()})
    {
        screen->setBounds (0, 0, 800, 400);
        addChildComponent (*screen);
    }
}

// One slot per parameter, starting from empty. The scene's knobs fill the first numKnobs slots,
// and two knobs of the options screen fill the mono-bass and release slots.
PresetsController::Controls MainScene::presetControls()
{
    PresetsController::Controls controls{};
    for (size_t i = 0; i < knobs.size(); ++i)
        controls[i] = knobs[i].get();
    controls[ParameterIndex::lowCutStereo] = &optionsScene->getMonoBassKnob();
    controls[ParameterIndex::loudnessRelease] = &optionsScene->getReleaseKnob();
    return controls;
}

// Hands the same pointer to every part that talks to the processor. timerCallback does nothing
// while it is null.
void MainScene::setProcessor (Processor* newProcessor)
{
    processor = newProcessor;
    waveformInteraction->setProcessor (newProcessor);
    processingScene->processor = newProcessor;
    saveScene->setProcessor (newProcessor);
    playerComponent->setProcessor (newProcessor);
}

void MainScene::setPresetLibrary (PresetLibrary* library)
{
    presetsController->setLibrary (library);
}

// Passes the processor as it stands at the time of the call, so whether this runs before or after
// setProcessor decides what the loader is given.
void MainScene::loadOutputSettings (const juce::File& dataFolder)
{
    outputSettings->load (dataFolder, processor);
}

//==============================================================================
void MainScene::paint (juce::Graphics& g)
{
    // A dark backdrop with the panel drawn as a rounded rectangle inset by 5 px, with corners of
    // radius 5.
    g.fillAll (juce::Colour (0xFF171B1E));
    g.setColour (panelColour);
    g.fillRoundedRectangle (getLocalBounds().reduced (5).toFloat(), 5.0f);
}

// The views stretch to the scene's width less 20; an 800-wide scene gives views 780 wide. The
// source view's bottom is 140, so the lower view starts at 145. The name tags are placed last,
// from the new bounds.
void MainScene::resized()
{
    sourceView->setBounds (10, 40, getWidth() - 20, 100);
    instructionOverlay->setBounds (sourceView->getBounds());
    processedView->setBounds (10, sourceView->getBottom() + 5, sourceView->getWidth(), 100);
    comparisonReadouts->setBounds (sourceView->getX(), sourceView->getY(), sourceView->getWidth(),
                                   ComparisonReadouts::totalHeight);
    loadedNames.place (sourceView->getBounds(), referenceButton->getBounds());
}

void MainScene::parentHierarchyChanged()
{
    // Taking the focus as soon as the scene is shown lets the space bar work before anything has
    // been clicked.
    if (isShowing())
        grabKeyboardFocus();
}

void MainScene::globalFocusChanged (juce::Component* focusedComponent)
{
    // A window that gains the focus gives it to itself; here it passes it on.
    if (focusedComponent != nullptr && focusedComponent == getTopLevelComponent() && isShowing())
        grabKeyboardFocus();
}

// The window is brought to the front only when the scene sits inside a separate top-level window
// that is on the desktop. The focus is then taken only while the scene is showing.
void MainScene::takeKeyboardFocusFromAnotherWindow()
{
    if (auto* window = getTopLevelComponent(); window != this && window->isOnDesktop())
        window->toFront (true);

    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
void MainScene::buttonClicked (TWButton* button)
{
    // Clicks are matched by pointer identity. A disabled button's click is ignored even if it
    // arrives.
    if (button == nullptr || !button->isEnabled())
        return;

    if (button == browseButton.get())
        browsePressed();
    else if (button == processButton.get())
        processPressed();
    else if (button == optionsButton.get())
        optionsScene->setVisible (true);
    else if (button == saveButton.get())
        savePressed();
    else if (button == presetSaveButton.get())
        presetsController->showNameDialog();
    else if (button == eraseButton.get())
        presetsController->eraseSelected();
    else if (button == referenceButton.get())
        referencePressed();
    else if (button == assistButton.get())
        assistPressed();
    else if (button == balanceButton.get())
        tonalBalanceScene->setVisible (true);
}

void MainScene::browsePressed()
{
    DiagnosticLog::line ("btn: browse");

    // The chooser answers later. An empty File means it was closed without a choice, and a scene
    // deleted in the meantime is skipped.
    juce::Component::SafePointer<MainScene> scene (this);
    UserDialogs::get().chooseFileToOpen ("Open some wave file", "Please select file you want to master.",
                                         AudioFileTypes::chooserWildcard(),
                                         [scene] (const juce::File& file)
                                         {
                                             if (scene == nullptr || file == juce::File())
                                                 return;
                                             DiagnosticLog::line (file.getFullPathName());
                                             scene->loadFile (file);
                                         });
}

void MainScene::referencePressed()
{
    DiagnosticLog::line ("btn: reference");
    // Without a processor the button does nothing, whether lit or not.
    if (processor == nullptr)
        return;

    // Lit while there is a reference: a press then drops it, so that another can be chosen.
    if (processor->getReference() != nullptr)
    {
        processor->clearReference();
        referenceRequested = false;
        referenceButton->selected = false;
        referenceButton->refreshColours();
        return;
    }

    juce::Component::SafePointer<MainScene> scene (this);
    UserDialogs::get().chooseFileToOpen ("Open a reference",
                                         "Please select a released song to compare your master with.",
                                         AudioFileTypes::chooserWildcard(),
                                         [scene] (const juce::File& file)
                                         {
                                             if (scene == nullptr || file == juce::File())
                                                 return;
                                             DiagnosticLog::line ("Reference ", file.getFullPathName());
                                             // Raised before the load starts, so
                                             // referenceLoadPolled reports the outcome of this
                                             // request once the reference stops being busy.
                                             scene->referenceRequested = true;
                                             scene->processor->loadReference (file);
                                         });
}

// Runs on every tick, after timerCallback's null check. The button's light follows whether the
// processor holds a reference, whoever caused the change. The error of a requested load is shown
// once, because the flag is cleared before the message.
void MainScene::referenceLoadPolled()
{
    const bool loaded = processor->getReference() != nullptr;
    if (referenceButton->selected != loaded)
    {
        referenceButton->selected = loaded;
        referenceButton->refreshColours();
    }

    if (!referenceRequested || processor->isReferenceBusy())
        return;

    referenceRequested = false;
    if (const auto error = processor->getReferenceError(); error.isNotEmpty())
        UserDialogs::get().showMessage (UserDialogs::Icon::info, "Reference not loaded", error);
}

void MainScene::assistPressed()
{
    DiagnosticLog::line ("btn: assist");
    if (processor == nullptr)
        return;

    playerComponent->stop();
    // The processor's selectionOnly is set even when one of the checks below then refuses the job.
    processor->selectionOnly = waveformInteraction->isSelectionActive();

    const auto state = processor->state.load();
    // Only a loaded or processed track with at least one sample and no job running can be
    // assisted; otherwise the press is ignored silently.
    if ((state != ProcessorState::Loaded && state != ProcessorState::Processed) || processor->isBusy() ||
        processor->getSourceBuffer()->getNumSamples() == 0)
        return;

    // ASSIST processes the track as PROCESS does, but keeps the previous result
    // until its own is made, since its CANCEL gives that back.
    const auto samples = (juce::int64) processor->numSamples.load() * processor->numChannels.load();
    if (refuseWithoutMemory (JobMemory::checkProcessing (JobMemory::forProcessing (samples, 0, false))))
        return;

    // With a track loaded, only the loudness to aim at can be missing.
    if (const auto refusal = processor->getAssistRefusal(); refusal.isNotEmpty())
    {
        askForTarget (refusal);
        return;
    }

    // As for PROCESS, playback lets go of B; a cancelled ASSIST gives it back unchanged.
    playerComponent->stopForProcessing();
    setButtonEnabled (*saveButton, false);
    processor->setPresetName (presetsBox->getText());
    // Records whether the job actually started. processorStateSeen reads and clears the flag when
    // the state next returns to Loaded or Processed.
    assistRunning = processor->startAssist();
}

void MainScene::askForTarget (const juce::String& why)
{
    // Without a reference ASSIST aims at the loudness target of the options
    // screen, which opens once the user has read why.
    juce::Component::SafePointer<MainScene> scene (this);
    // The options screen opens only after the message is closed, and only if the scene still
    // exists.
    UserDialogs::get().showMessage (UserDialogs::Icon::info, "ASSIST needs a target",
                                    why + ".\n\nSet a loudness target on the options screen, or load a "
                                          "reference with REFERENCE.",
                                    [scene]
                                    {
                                        if (scene != nullptr)
                                            scene->optionsScene->setVisible (true);
                                    });
}

void MainScene::takeAssistOutcome()
{
    // The outcome is taken once; with none waiting, as after a plain PROCESS, nothing here
    // changes.
    const auto outcome = processor->takeAssistOutcome();
    if (!outcome.has_value())
        return;

    setAssistedPositions (outcome->positions);

    // A target taken from the reference becomes the options screen's, so that it shows and stays.
    if (outcome->target != outputSettings->getSettings().target)
    {
        auto settings = outputSettings->getSettings();
        settings.target = outcome->target;
        outputSettings->take (settings);
    }

    // A message appears only when AssistReport finds goals that the result missed.
    if (const auto missed = AssistReport::missed (*outcome, processor->getTonalComparison());
        missed.isNotEmpty())
        UserDialogs::get().showMessage (UserDialogs::Icon::info, "ASSIST", missed);
}

void MainScene::showAssistFailure()
{
    if (const auto error = processor->getLastJobError(); error.isNotEmpty())
        UserDialogs::get().showMessage (UserDialogs::Icon::warning, "ASSIST failed", error);
}

// Only knobs the assistant chooses are moved; the others keep the user's positions. A position of
// 1.2 is clamped to 1.0. knobValueChanged is called directly, so masteringParameters and the
// feedback text follow as they would for a hand turn.
void MainScene::setAssistedPositions (const ParameterValues& positions)
{
    for (int index = 0; index < numKnobs; ++index)
    {
        if (!MasteringAssistant::chooses ((ParameterIndex) index))
            continue;

        auto& knob = *knobs[(size_t) index];
        knob.setValue (juce::jlimit (0.0f, 1.0f, positions[(size_t) index]));
        knobValueChanged (&knob);
    }
}

// The revision number makes the copying happen only when the comparison has changed. Each analysis
// present is copied into a shared pointer, and a missing one becomes null.
void MainScene::comparisonPolled()
{
    const int revision = processor->getComparisonRevision();
    if (revision == shownComparisonRevision)
        return;

    shownComparisonRevision = revision;
    const auto comparison = processor->getTonalComparison();
    const auto shared = [] (const std::optional<TrackAnalysis>& analysis)
    { return analysis.has_value() ? std::make_shared<const TrackAnalysis> (*analysis) : nullptr; };
    tonalBalanceScene->setAnalyses (
        {shared (comparison.source), shared (comparison.result), shared (comparison.reference)});
    comparisonReadouts->setCeilingCut (comparison.ceilingCutDb);
    playerComponent->updateReference();
}

// Returns true when it has refused and told the user. A null processor counts as not busy.
bool MainScene::refuseWhileBusy()
{
    if (processor == nullptr || !processor->isBusy())
        return false;

    UserDialogs::get().showMessage (
        UserDialogs::Icon::info, "Please wait",
        "A file is being loaded or processed. Please try again when it has finished.");
    return true;
}

// Returns true when the memory check failed, after showing the check's own message.
bool MainScene::refuseWithoutMemory (const juce::Result& fits)
{
    if (fits.wasOk())
        return false;

    UserDialogs::get().showMessage (UserDialogs::Icon::warning, JobMemory::title(), fits.getErrorMessage());
    return true;
}

// The listener is set before the load starts. loadRunning keeps whatever startLoad reports, and
// processorStateSeen uses it to call loadEnded. The recipe question is asked even while the load
// is running.
void MainScene::loadFile (const juce::File& file)
{
    if (processor == nullptr || refuseWhileBusy() || refuseWithoutMemory (JobMemory::checkLoad (file)))
        return;

    // What is loaded stays until the new file has been read.
    playerComponent->stop();
    processor->listener = this;
    processor->setPathToLoad (file.getFullPathName());
    loadRunning = processor->startLoad();
    offerRecipeOf (file);
}

// Reached from processorStateSeen once the state leaves Loading. A cancelled load shows no
// message. std::exchange empties fileAfterLoad before loading it, so a queued file is opened once.
void MainScene::loadEnded()
{
    setButtonEnabled (*browseButton, true);
    if (processor->lastLoadSucceeded())
    {
        showNewSource();
        if (const auto warning = processor->getLoadWarning(); warning.isNotEmpty())
            UserDialogs::get().showMessage (UserDialogs::Icon::warning, "File shorter than its header",
                                            processor->getFileNames().fullPath + "\n" + warning);
    }
    else if (!processor->wasLastJobCancelled())
        UserDialogs::get().showMessage (UserDialogs::Icon::info, "File not loaded",
                                        "This file could not be read as audio:\n" +
                                            processor->getPathToLoad());

    if (const auto next = std::exchange (fileAfterLoad, juce::File()); next != juce::File())
        loadFile (next);
}

// shownDeliverable is cleared together with the lower view, so followDeliverable does not treat
// the old result as replaced. PROCESS comes back when overviewsPolled sees the new source overview
// shown.
void MainScene::showNewSource()
{
    instructionOverlay->setVisible (false);
    logo->setVisible (false);
    playerComponent->reset();
    waveformInteraction->clearSelection();
    shownDeliverable = nullptr;
    processedView->clear();
    setButtonEnabled (*saveButton, false);
    sourceView->startOverview (processor->getSourceBuffer(), processor->sampleRate.load());
}

// A recipe that cannot be read is only logged. Without a recipe there is no question.
void MainScene::offerRecipeOf (const juce::File& file)
{
    std::optional<Recipe> recipe;
    if (const auto read = EmbeddedRecipe::read (file, recipe); read.failed())
        DiagnosticLog::line ("Recipe not read: ", read.getErrorMessage());
    if (!recipe.has_value())
        return;

    // The takeover is worked out now and captured by value, so it is what gets applied even if the
    // settings change while the question is open.
    const auto takeover = RecipeOffer::takeoverOf (*recipe, outputSettings->getSettings());
    juce::Component::SafePointer<MainScene> scene (this);
    UserDialogs::get().askOkCancel (UserDialogs::Icon::info, RecipeOffer::title(),
                                    RecipeOffer::message (*recipe, takeover),
                                    [scene, takeover, source = recipe->source, file] (bool ok)
                                    {
                                        if (scene != nullptr && ok)
                                            scene->takeRecipe (takeover, source, file);
                                    });
}

// Knobs first, then the output settings, then a note on the overlay, and finally the question
// about the mix that the master came from.
void MainScene::takeRecipe (const RecipeOffer::Takeover& takeover, const RecipeSource& source,
                            const juce::File& master)
{
    presetsController->applyPositions (takeover.positions);
    outputSettings->take (takeover.output);
    feedback->showText ("Settings of the master of " + source.fileName, FeedbackCorner::TopLeft);
    offerSourceOf (source, master);
}

void MainScene::offerSourceOf (const RecipeSource& source, const juce::File& master)
{
    // The settings are the mix's to master: processing the master would master it twice.
    const auto quoted = [] (const juce::String& name) { return "\"" + name + "\""; };
    // An empty result means no mix was found from source next to master.
    const auto mix = RecipeSourceFinder::find (source, master);
    if (!mix.has_value())
    {
        UserDialogs::get().showMessage (UserDialogs::Icon::info, "This file is a master",
                                        quoted (master.getFileName()) +
                                            " is a master made by Tarnwell, and its mix, " +
                                            quoted (source.fileName) +
                                            ", is not beside it. PROCESS would master it again: open the mix "
                                            "to master it with these settings.");
        return;
    }

    juce::Component::SafePointer<MainScene> scene (this);
    UserDialogs::get().askOkCancel (UserDialogs::Icon::info, "Open the mix?",
                                    quoted (master.getFileName()) +
                                        " is a master made by Tarnwell. Its mix, " +
                                        quoted (mix->getFileName()) +
                                        ", is beside it.\n\nOpen the mix in its place, so that PROCESS "
                                        "masters the mix with these settings?",
                                    [scene, file = *mix] (bool ok)
                                    {
                                        if (scene != nullptr && ok)
                                            scene->openInstead (file);
                                    });
}

// While a job is running, the file waits in fileAfterLoad, and loadEnded opens it when the running
// load finishes.
void MainScene::openInstead (const juce::File& file)
{
    if (processor->isBusy())
        fileAfterLoad = file;
    else
        loadFile (file);
}

// Every drag is accepted; the file's type is only judged on drop, in openFile.
bool MainScene::isInterestedInFileDrag (const juce::StringArray&)
{
    DiagnosticLog::fragment ("hitTest");
    return true;
}

void MainScene::filesDropped (const juce::StringArray& files, int x, int y)
{
    DiagnosticLog::line (x, ":", y);
    // Only the first dropped file is used. An empty list gives a default File, which isAccepted
    // then judges.
    openFile (juce::File (files.isEmpty() ? juce::String() : files[0]));
}

void MainScene::openFile (const juce::File& file)
{
    DiagnosticLog::line (file.getFullPathName());
    DiagnosticLog::line ("Ext: ", file.getFileExtension().toLowerCase());

    // Dropped or handed over from another program's window: the keys come here from now on.
    takeKeyboardFocusFromAnotherWindow();

    if (AudioFileTypes::isAccepted (file))
        loadFile (file);
    else
        UserDialogs::get().showMessage (UserDialogs::Icon::info, "Drag and drop error",
                                        "File type not supported!");
}

void MainScene::processPressed()
{
    DiagnosticLog::line ("btn: process");

    // Playback stops even when the press is then refused.
    playerComponent->stop();

    if (processor == nullptr)
        return;

    processor->selectionOnly = waveformInteraction->isSelectionActive();

    const auto state = processor->state.load();
    if ((state != ProcessorState::Loaded && state != ProcessorState::Processed) || processor->isBusy())
        return;

    // The previous result stays until the new one replaces it, so that a CANCEL
    // gives it back; when the two would not fit together the user may drop it first.
    const auto samples = (juce::int64) processor->numSamples.load() * processor->numChannels.load();
    const auto neededKeeping = JobMemory::forProcessing (samples, 0, false);
    const auto keeping = JobMemory::checkProcessing (neededKeeping);
    // Three outcomes. If the job fits with the old result kept, it goes ahead. A track not yet
    // processed has no result to drop, so the refusal is shown. A processed one is offered to drop
    // B, but only if the job fits once B is dropped.
    if (keeping.wasOk())
    {
        confirmProcessing();
        return;
    }
    if (state != ProcessorState::Processed)
    {
        refuseWithoutMemory (keeping);
        return;
    }
    if (refuseWithoutMemory (JobMemory::checkProcessing (JobMemory::forProcessing (samples, 0, true))))
        return;

    juce::Component::SafePointer<MainScene> scene (this);
    UserDialogs::get().askOkCancel (UserDialogs::Icon::warning, JobMemory::title(),
                                    JobMemory::dropResultQuestion (neededKeeping),
                                    [scene] (bool ok)
                                    {
                                        if (scene != nullptr && ok)
                                            scene->dropResultAndConfirmProcessing();
                                    });
}

// Nothing happens if the processor would not drop the result. Otherwise the lower view, the player
// and the readouts let go of B before the usual confirmation.
void MainScene::dropResultAndConfirmProcessing()
{
    if (!processor->dropResult())
        return;

    shownDeliverable = nullptr;
    showNoResult();
    comparisonReadouts->update (*processor);
    confirmProcessing();
}

void MainScene::confirmProcessing()
{
    // The title and wording follow whether a selection is active; the job starts only on OK and
    // only while the scene exists.
    const bool selectionActive = waveformInteraction->isSelectionActive();
    const auto title =
        selectionActive ? juce::String ("Process selection") : juce::String ("Process entire track!");
    const auto what = selectionActive ? juce::String ("your current selection") : juce::String ("this track");
    const auto message =
        "You are about to process " + what +
        ". This process may take a while depending on your selected quality setting. Please note "
        "any previous processing will be overwritten!\n\nContinue?";

    juce::Component::SafePointer<MainScene> scene (this);
    UserDialogs::get().askOkCancel (UserDialogs::Icon::info, title, message,
                                    [scene] (bool ok)
                                    {
                                        if (scene != nullptr && ok)
                                            scene->startProcessing();
                                    });
}

void MainScene::savePressed()
{
    // Compares the knobs' current positions with the ones B was made with. When they match, the
    // save screen opens without a question.
    if (!processor->isResultMadeWithOther (readMasteringParameters()))
    {
        saveScene->setVisible (true);
        return;
    }

    juce::Component::SafePointer<MainScene> scene (this);
    UserDialogs::get().askOkCancel (
        UserDialogs::Icon::info, "B is out of date",
        "The knobs have been turned since B was made, so B does not sound as they say. PROCESS makes B "
        "with them.\n\nSave B as it was made?",
        [scene] (bool ok)
        {
            if (scene != nullptr && ok)
                scene->saveScene->setVisible (true);
        });
}

void MainScene::showNoOutputDevice()
{
    UserDialogs::get().showMessage (UserDialogs::Icon::info, "No audio output",
                                    "There is no audio output device to play on. Choose one on the "
                                    "options screen (OPTIONS), under Output.");
}

void MainScene::startProcessing()
{
    // The job replaces the processed buffer: playback and the lower view let go of it first.
    setButtonEnabled (playerComponent->getSourceButton(), true);
    playerComponent->stopForProcessing();
    processedView->clear();
    setButtonEnabled (*saveButton, false);
    // The masters' recipes name the preset the knobs started from.
    processor->setPresetName (presetsBox->getText());
    processor->startProcessing();
}

//==============================================================================
void MainScene::timerCallback()
{
    // Nothing is polled until a processor is set.
    if (processor == nullptr)
        return;

    // State changes are handled first, so loadEnded and the job outcomes run before the overviews
    // and buttons of the same tick are updated.
    if (processor->hasStateChanged())
    {
        updateWaveformHighlight();
        processorStateSeen (processor->getSeenState());
    }
    // The readouts mark B as out of date only when there is a result and the knobs now differ from
    // the ones that made it.
    comparisonReadouts->setProcessedOutOfDate (processor->state.load() == ProcessorState::Processed &&
                                               processor->isResultMadeWithOther (readMasteringParameters()));

    overviewsPolled();
    followDeliverable();
    loadedNames.follow (*processor);

    if (playerComponent->hasNewBlock())
        waveformInteraction->showPlayPosition();

    comparisonReadouts->update (*processor);
    comparisonPolled();
    referenceLoadPolled();
    // ASSIST mirrors PROCESS's enabled state and changes at most once per tick.
    if (assistButton->isEnabled() != processButton->isEnabled())
        setButtonEnabled (*assistButton, processButton->isEnabled());

    presetsController->refreshIfAdded();
}

void MainScene::processorStateSeen (ProcessorState state)
{
    // While a load is running, any state other than Loading ends it. That tick does nothing else
    // with the state.
    if (loadRunning && state != ProcessorState::Loading)
    {
        loadRunning = false;
        loadEnded();
        return;
    }

    const bool jobEnded = state == ProcessorState::Loaded || state == ProcessorState::Processed;
    // assistRunning is read and cleared only when a job ends. For other states the && skips the
    // exchange, so the flag waits for the job's end.
    const bool assistEnded = jobEnded && std::exchange (assistRunning, false);

    switch (state)
    {
        case ProcessorState::Loaded:
        {
            // A cancelled job over a loaded track leaves the processing screen and the result
            // cleared.
            if (processor->wasLastJobCancelled())
            {
                showCancelledJob();
                break;
            }

            // A failed ASSIST over a track not processed yet leaves it so.
            if (assistEnded)
            {
                showCancelledJob();
                showAssistFailure();
                break;
            }

            setButtonEnabled (*browseButton, true);
            break;
        }

        case ProcessorState::Processing:
            setButtonEnabled (*browseButton, false);
            setButtonEnabled (*processButton, false);
            setButtonEnabled (*saveButton, false);
            processingScene->setVisible (true);
            processingScene->repaint();
            repaint();
            break;

        case ProcessorState::Processed:
        {
            // A failed ASSIST keeps the previous B, shown again as after a cancel.
            const auto error = processor->getLastJobError();
            // A result without error is shown. So is the case where ASSIST ended, which may be the
            // previous B given back; showAssistFailure then reports any error. After a plain
            // PROCESS, takeAssistOutcome finds nothing to take.
            if (error.isEmpty() || assistEnded)
            {
                shownDeliverable = processor->getProcessedBuffer();
                processedView->startOverview (shownDeliverable, processor->sampleRate.load());
                takeAssistOutcome();
                showAssistFailure();
            }
            else
            {
                showNoResult();
                UserDialogs::get().showMessage (UserDialogs::Icon::warning, "Processing failed", error);
            }
            setButtonEnabled (*browseButton, true);
            processingScene->setVisible (false);
            break;
        }

        // Empty and Loading need nothing here; the end of a load is handled above.
        case ProcessorState::Empty:
        case ProcessorState::Loading:
            break;
    }
}

// Skipped while the processor is busy or a save is running. A stale deliverable starts the output
// stage, and SAVE and PROCESS stay off until overviewsPolled sees the new B shown.
void MainScene::followDeliverable()
{
    if (processor->isBusy() || saveScene->isSaving())
        return;

    if (processor->isDeliverableOutOfDate())
    {
        // SAVE and PROCESS come back when the new B is drawn.
        if (processor->startOutputStage())
        {
            setButtonEnabled (*saveButton, false);
            setButtonEnabled (*processButton, false);
        }
        return;
    }

    // A replacement is noticed by the buffer pointer changing while the state stays Processed.
    if (shownDeliverable != nullptr && processor->state.load() == ProcessorState::Processed &&
        processor->getProcessedBuffer() != shownDeliverable)
        deliverableReplaced();
}

void MainScene::deliverableReplaced()
{
    // The previous buffer is kept so the player can be moved off it only if it was playing that
    // one.
    const auto previous = std::exchange (shownDeliverable, processor->getProcessedBuffer());
    const auto error = processor->getLastJobError();
    if (error.isNotEmpty())
    {
        shownDeliverable = nullptr;
        showNoResult();
        UserDialogs::get().showMessage (UserDialogs::Icon::warning, "Processing failed", error);
        return;
    }

    // Playing B goes on with the new one from the next block, where it was.
    if (playerComponent->getCurrentBuffer() == previous)
        playerComponent->setCurrentBuffer (shownDeliverable);
    processedView->startOverview (shownDeliverable, processor->sampleRate.load());
}

// Called by the save screen. It uses the processing screen and locks the same buttons as a job
// does.
void MainScene::saveStarted()
{
    setButtonEnabled (*browseButton, false);
    setButtonEnabled (*processButton, false);
    setButtonEnabled (*saveButton, false);
    processingScene->setVisible (true);
    processingScene->repaint();
}

void MainScene::saveEnded()
{
    processingScene->setVisible (false);
    setButtonEnabled (*browseButton, true);
    setButtonEnabled (*processButton, true);
    setButtonEnabled (*saveButton, true);
}

// PROCESS stays available only when a source overview is on screen.
void MainScene::showNoResult()
{
    processedView->clear();
    playerComponent->switchOffProcessed();
    setButtonEnabled (*saveButton, false);
    setButtonEnabled (*processButton, sourceView->getOverviewState() == OverviewState::Shown);
}

void MainScene::showCancelledJob()
{
    processingScene->setVisible (false);
    setButtonEnabled (*browseButton, true);
    showNoResult();
}

void MainScene::overviewsPolled()
{
    // A drawing acknowledged just before a job started must not enable PROCESS
    // or SAVE while the processing screen is up.
    const bool jobRunning = processor->state.load() == ProcessorState::Processing || saveScene->isSaving();

    // Only one branch runs per tick. A change of the source view wins over one of the lower view,
    // and progress is shown only in a tick with neither.
    if (sourceView->hasOverviewStateChanged())
    {
        // markShown runs before the state is read again, so a view just drawn can count as shown
        // in the same tick.
        if (sourceView->getOverviewState() == OverviewState::Drawn)
            sourceView->markShown();

        const bool shown = sourceView->getOverviewState() == OverviewState::Shown;
        setButtonEnabled (*processButton, shown && !jobRunning);
        if (shown)
            playerComponent->enableButtons (false, true);
    }
    else if (processedView->hasOverviewStateChanged())
    {
        if (processedView->getOverviewState() == OverviewState::Drawn)
            processedView->markShown();

        if (processedView->getOverviewState() == OverviewState::Shown)
        {
            playerComponent->enableButtons (true, true);
            setButtonEnabled (*saveButton, !jobRunning);
            setButtonEnabled (*processButton, !jobRunning);
        }
    }
    else if (jobRunning && processor->hasProgressed())
    {
        processingScene->showProgress();
    }
}

// refreshColours follows every change so the button's look matches its enabled state.
void MainScene::setButtonEnabled (TWButton& button, bool enabled)
{
    button.setEnabled (enabled);
    button.refreshColours();
}

//==============================================================================
bool MainScene::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto modifiers = key.getModifiers();
    const bool plainSpace = key.getKeyCode() == juce::KeyPress::spaceKey && !modifiers.isShiftDown() &&
                            !modifiers.isCtrlDown() && !modifiers.isAltDown();

    if (plainSpace && playerComponent->getPlayButton().isEnabled())
        playerComponent->togglePlayback();

    if (key == juce::KeyPress::escapeKey && processingScene->isVisible())
        processingScene->cancelJob();

    return true;
}

//==============================================================================
void MainScene::updateWaveformHighlight()
{
    waveformInteraction->updateHighlight();
}

// The waveform callbacks all pass straight to waveformInteraction, which holds the selection and
// play-position logic for both views.
void MainScene::waveformMouseDown (WaveFormView& view, const juce::MouseEvent& event)
{
    waveformInteraction->mouseDown (view, event);
}

void MainScene::selectionDragged (WaveFormView&, const juce::MouseEvent& event)
{
    waveformInteraction->selectionDragged (event);
}

void MainScene::clearSelection()
{
    waveformInteraction->clearSelection();
}

//==============================================================================
void MainScene::showFeedback (const juce::String& text, FeedbackCorner corner)
{
    feedback->showText (text, corner);
}

void MainScene::showText (const juce::String& text, FeedbackCorner corner)
{
    feedback->showText (text, corner);
}

// Positions outside 0..numKnobs-1 and null knobs are ignored. The value goes into
// masteringParameters at the knob's index, and knobFeedback's text for it is shown in its corner.
void MainScene::knobValueChanged (TWKnob* knob)
{
    if (knob == nullptr || knob->parameterIndex < 0 || knob->parameterIndex >= numKnobs)
        return;

    const auto value = knob->getValue();
    masteringParameters[(size_t) knob->parameterIndex].store (value);

    const auto shown = knobFeedback (knob->parameterIndex, value);
    feedback->showText (shown.text, shown.corner);
}

// Only the presets box is followed; its selected id goes to presetsController.
void MainScene::comboBoxChanged (juce::ComboBox* box)
{
    if (box == presetsBox.get())
        applyPreset (presetsBox->getSelectedId());
}

// The preset list calls pass straight to presetsController, which owns the box's entries and the
// knob positions they store.
void MainScene::refreshPresetList (int index)
{
    presetsController->refresh (index);
}

void MainScene::applyPreset (int id)
{
    presetsController->apply (id);
}

ParameterValues MainScene::currentKnobPositions() const
{
    return presetsController->currentPositions();
}

void MainScene::presetAdded (int listIndex)
{
    presetsController->presetAdded (listIndex);
}

} // namespace tarnwell

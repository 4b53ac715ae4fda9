/*
 * Runs the save screen: six format buttons, a row of rate buttons and a close button. A rate
 * button stores the rate and reports it through onOutputRateChanged. A format button asks for a
 * file, and saveTo then starts the processor's save with the processor's settings plus this
 * screen's format, depth and rate. The screen hides, and a 20 ms timer waits until the processor
 * is no longer busy. It then calls onSaveEnded and reports a failure unless the job was cancelled,
 * showing the screen again after any failure. A press on the background closes the screen.
 */
#include "scenes/SaveScene.h"

#include "common/DiagnosticLog.h"
#include "engine/Processor.h"
#include "scenes/UserDialogs.h"

namespace tarnwell
{

namespace
{
    struct ButtonPlace
    {
        int x;
        int y;
    };

    // In the same order as outputFormats: two columns at x 297 and 402, rows 30 px apart.
    constexpr std::array<ButtonPlace, SaveScene::numFormats> buttonPlaces{{
        {297, 173},
        {402, 173},
        {297, 203},
        {402, 203},
        {297, 233},
        {402, 233},
    }};

    constexpr int rateButtonWidth = 62;
    constexpr int rateButtonGap = 4;
    constexpr int rateRowY = 128;
    const juce::Colour captionColour (0xFFBBCCDD);

    // The source's rate first, then OutputSettings::outputRates in their order.
    const char* const rateCaptions[] = {"SOURCE", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz"};
    // Keeps the captions one longer than the rate list, for the SOURCE button.
    static_assert (std::size (rateCaptions) == OutputSettings::outputRates.size() + 1);

    constexpr int buttonWidth = 100;
    constexpr int buttonHeight = 25;

    // A null buffer or one with no channels counts as no audio.
    bool hasAudio (const AudioBufferPtr& buffer)
    {
        return buffer != nullptr && buffer->getNumChannels() > 0;
    }
} // namespace

// clang-format off
const std::array<SaveScene::OutputFormat, SaveScene::numFormats> SaveScene::outputFormats { {
    { "WAVE 16bit", "btn: save wave 16 bit", AudioFileFormat::wav,  16, ".tarnwell.wav", "*.wav" },
    { "WAVE 24bit", "btn: save wave",        AudioFileFormat::wav,  24, ".tarnwell.wav", "*.wav" },
    { "AIFF 16bit", "btn: save aiff 16",     AudioFileFormat::aiff, 16, ".tarnwell.aif", "*.aif" },
    { "AIFF 24bit", "btn: save aiff",        AudioFileFormat::aiff, 24, ".tarnwell.aif", "*.aif" },
    { "FLAC 16bit", "btn: save flac 16",     AudioFileFormat::flac, 16, ".tarnwell.flac", "*.flac" },
    { "FLAC 24bit", "btn: save flac",        AudioFileFormat::flac, 24, ".tarnwell.flac", "*.flac" },
} };
// clang-format on

SaveScene::SaveScene()
{
    for (size_t i = 0; i < formatButtons.size(); ++i)
    {
        auto& button = formatButtons[i];
        button = std::make_unique<TWButton>();
        addAndMakeVisible (*button);
        button->text = outputFormats[i].caption;
        button->setBounds (buttonPlaces[i].x, buttonPlaces[i].y, buttonWidth, buttonHeight);
        button->listener = this;
        button->setEnabled (true);
        button->refreshColours();
    }

    closeButton = std::make_unique<TWCloseButton>();
    addAndMakeVisible (*closeButton);
    closeButton->setBounds (748, 20, 32, 32);
    closeButton->listener = this;
    closeButton->repaint();

    createRateButtons();
}

SaveScene::~SaveScene()
{
    for (auto& button : formatButtons)
        button->listener = nullptr;
    for (auto& button : rateButtons)
        button->listener = nullptr;
    closeButton->listener = nullptr;
}

void SaveScene::createRateButtons()
{
    // With five buttons the row is 5 * 66 - 4 = 326 px wide, so left is 400 - 163 = 237 and the
    // row is centred on x = 400.
    const int rowWidth = (int) rateButtons.size() * (rateButtonWidth + rateButtonGap) - rateButtonGap;
    const int left = 400 - rowWidth / 2;

    rateCaption = std::make_unique<juce::Label> (juce::String(), "SAMPLE RATE");
    rateCaption->setColour (juce::Label::textColourId, captionColour);
    rateCaption->setJustificationType (juce::Justification::centred);
    // The caption sits 22 px above the rate buttons, as wide as their row.
    rateCaption->setBounds (left, rateRowY - 22, rowWidth, 18);
    // A press on the caption is a press on the background, which closes the screen.
    rateCaption->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*rateCaption);

    for (size_t i = 0; i < rateButtons.size(); ++i)
    {
        auto& button = rateButtons[i];
        button = std::make_unique<TWButton>();
        button->text = rateCaptions[i];
        button->setBounds (left + (int) i * (rateButtonWidth + rateButtonGap), rateRowY, rateButtonWidth, 22);
        button->listener = this;
        addAndMakeVisible (*button);
    }
    showRate();
}

void SaveScene::setOutputRate (std::optional<int> rate)
{
    // A rate that isOutputRate rejects is stored as no rate, which lights SOURCE.
    outputRate = rate.has_value() && OutputSettings::isOutputRate (*rate) ? rate : std::nullopt;
    showRate();
}

void SaveScene::showRate()
{
    for (size_t i = 0; i < rateButtons.size(); ++i)
    {
        // Index 0 stands for the source's rate (no value); index i stands for outputRates[i - 1].
        const auto rate =
            i == 0 ? std::optional<int>() : std::optional<int> (OutputSettings::outputRates[i - 1]);
        rateButtons[i]->selected = rate == outputRate;
        rateButtons[i]->refreshColours();
    }
}

void SaveScene::mouseDown (const juce::MouseEvent&)
{
    // Any press on the background hides the screen, including presses passed on through the
    // caption.
    setVisible (false);
}

void SaveScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void SaveScene::closeButtonClicked (TWCloseButton* button)
{
    if (button == closeButton.get() && isEnabled() && isVisible())
        setVisible (false);
}

void SaveScene::buttonClicked (TWButton* button)
{
    // Rate buttons are checked first; a match returns before the format buttons are searched.
    for (size_t i = 0; i < rateButtons.size(); ++i)
    {
        if (button == rateButtons[i].get() && button->isEnabled())
        {
            // The listener is told outputRate after setOutputRate has checked it, not the raw
            // choice.
            setOutputRate (i == 0 ? std::optional<int>()
                                  : std::optional<int> (OutputSettings::outputRates[i - 1]));
            if (onOutputRateChanged)
                onOutputRateChanged (outputRate);
            return;
        }
    }

    for (size_t i = 0; i < formatButtons.size(); ++i)
    {
        if (button == formatButtons[i].get() && button->isEnabled())
        {
            DiagnosticLog::line (outputFormats[i].diagnosticLine);
            askForFileAndSave (outputFormats[i]);
            return;
        }
    }
}

juce::File SaveScene::initialFileFor (const OutputFormat& outputFormat) const
{
    if (processor == nullptr)
        return {};

    const auto names = processor->getFileNames();
    // Folder, base name and suffix are joined as given, so a base name "song" gives
    // "song.tarnwell.wav".
    const auto path = names.folderPath + names.baseName + outputFormat.suffix;

    // Before any file was loaded there is no folder to start in: the dialog then
    // opens wherever the system puts it.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void SaveScene::askForFileAndSave (const OutputFormat& outputFormat)
{
    if (processor == nullptr || !hasAudio (processor->getProcessedBuffer()))
    {
        UserDialogs::get().showMessage (UserDialogs::Icon::warning, "Nothing to save",
                                        "There is no processed audio to save yet.");
        return;
    }

    juce::Component::SafePointer<SaveScene> safeThis (this);
    // outputFormat is captured by reference; it refers to an element of the static outputFormats
    // array. An empty file means no file was chosen.
    UserDialogs::get().chooseFileToSave ("Save as", initialFileFor (outputFormat), outputFormat.filePattern,
                                         [safeThis, &outputFormat] (const juce::File& file)
                                         {
                                             if (safeThis != nullptr && file != juce::File())
                                                 safeThis->saveTo (file, outputFormat);
                                         });
}

void SaveScene::saveTo (const juce::File& file, const OutputFormat& outputFormat)
{
    // The buffer is checked again because it may have changed while the file chooser was open.
    const auto buffer = processor->getProcessedBuffer();

    DiagnosticLog::line (file.getFullPathName());
    DiagnosticLog::line (buffer != nullptr ? buffer->getNumSamples() : 0);

    if (!hasAudio (buffer))
    {
        reportFailure (file, "There is no processed audio to save.");
        return;
    }

    // Ceiling, target and dither come from the processor; format, depth and rate come from this
    // screen.
    auto settings = processor->getOutputSettings();
    settings.format = outputFormat.format;
    settings.bitsPerSample = outputFormat.bitsPerSample;
    settings.outputRate = outputRate;
    if (!processor->startSave (file, settings))
    {
        reportFailure (file, "Tarnwell is still finishing the track; save again when it is done.");
        return;
    }

    // The processing screen under this one shows the save's progress.
    savingTo = file;
    setVisible (false);
    // Polls every 20 ms for the end of the save.
    startTimer (20);
    if (onSaveStarted)
        onSaveStarted();
}

void SaveScene::timerCallback()
{
    // Does nothing while the processor is still busy with the save.
    if (processor->isBusy())
        return;

    stopTimer();
    if (onSaveEnded)
        onSaveEnded();

    const auto result = processor->getLastSaveResult();
    if (result.failed())
    {
        // A cancelled save brings no message but still shows the screen again.
        if (!processor->wasLastJobCancelled())
            reportFailure (savingTo, result.getErrorMessage());
        setVisible (true);
    }
}

void SaveScene::reportFailure (const juce::File& file, const juce::String& reason)
{
    DiagnosticLog::line ("save failed: ", reason);
    UserDialogs::get().showMessage (UserDialogs::Icon::warning, "Save failed",
                                    "The file " + file.getFullPathName() + " could not be saved.\n\n" +
                                        reason);
}

} // namespace tarnwell

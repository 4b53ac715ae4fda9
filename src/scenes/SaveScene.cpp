#include "scenes/SaveScene.h"

#include "common/DiagnosticLog.h"
#include "dsp/OutputStage.h"
#include "dsp/Processor.h"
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

    constexpr std::array<ButtonPlace, SaveScene::numFormats> buttonPlaces{{
        {297, 173},
        {402, 173},
        {297, 203},
        {402, 203},
    }};

    constexpr int buttonWidth = 100;
    constexpr int buttonHeight = 25;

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
}

SaveScene::~SaveScene()
{
    for (auto& button : formatButtons)
        button->listener = nullptr;
    closeButton->listener = nullptr;
}

void SaveScene::mouseDown (const juce::MouseEvent&)
{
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
    UserDialogs::get().chooseFileToSave ("Save as", initialFileFor (outputFormat), outputFormat.filePattern,
                                         [safeThis, &outputFormat] (const juce::File& file)
                                         {
                                             if (safeThis != nullptr && file != juce::File())
                                                 safeThis->saveTo (file, outputFormat);
                                         });
}

void SaveScene::saveTo (const juce::File& file, const OutputFormat& outputFormat)
{
    const auto buffer = processor->getProcessedBuffer();

    DiagnosticLog::line (file.getFullPathName());
    DiagnosticLog::line (buffer != nullptr ? buffer->getNumSamples() : 0);

    if (!hasAudio (buffer))
    {
        reportFailure (file, "There is no processed audio to save.");
        return;
    }

    // The deliverable: the output stage with the default ceiling, no target and
    // the source's rate, as tarnwell-master writes by default.
    OutputSettings settings;
    settings.format = outputFormat.format;
    settings.bitsPerSample = outputFormat.bitsPerSample;
    const auto deliverable = OutputStage::run (*buffer, processor->sampleRate.load(), settings);
    if (deliverable.failed())
    {
        reportFailure (file, deliverable.error);
        return;
    }

    const auto result =
        AudioFileExport::write (deliverable.audio, deliverable.report.sampleRate, file, settings);
    if (result.failed())
    {
        reportFailure (file, result.getErrorMessage());
        return;
    }

    setVisible (false);
}

void SaveScene::reportFailure (const juce::File& file, const juce::String& reason)
{
    DiagnosticLog::line ("save failed: ", reason);
    UserDialogs::get().showMessage (UserDialogs::Icon::warning, "Save failed",
                                    "The file " + file.getFullPathName() + " could not be saved.\n\n" +
                                        reason);
}

} // namespace tarnwell

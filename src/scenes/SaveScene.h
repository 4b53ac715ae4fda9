#pragma once

#include "controls/TWButton.h"
#include "controls/TWCloseButton.h"
#include "dsp/AudioFileExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tarnwell
{

class Processor;

/** The screen on which the user picks the output format of the processed audio.
    A format button asks for a file name and writes the whole processed buffer
    there. The screen covers the main scene and hides itself after a save, on its
    close button and on a press on its background. Message thread only. */
class SaveScene final : public juce::Component, public TWButtonListener, public TWCloseButtonListener
{
public:
    /** One format button and what it writes. */
    struct OutputFormat
    {
        const char* caption;
        const char* diagnosticLine;
        AudioFileFormat format;
        int bitsPerSample;
        const char* suffix;
        const char* filePattern;
    };

    static constexpr int numFormats = 4;

    /** In the order in which the buttons are placed: WAVE 16bit, WAVE 24bit,
        AIFF 16bit, AIFF 24bit. */
    static const std::array<OutputFormat, numFormats> outputFormats;

    SaveScene();
    ~SaveScene() override;

    /** The processor whose processed buffer is saved; set once by the owner. */
    void setProcessor (Processor* newProcessor) { processor = newProcessor; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    void buttonClicked (TWButton* button) override;
    void closeButtonClicked (TWCloseButton* button) override;

    /** The file name the save dialog starts with for a format: the loaded file's
        folder and base name plus the format's suffix. */
    juce::File initialFileFor (const OutputFormat& outputFormat) const;

    const juce::Colour backgroundColour{0xEE272B2E};

private:
    void askForFileAndSave (const OutputFormat& outputFormat);
    void saveTo (const juce::File& file, const OutputFormat& outputFormat);
    void reportFailure (const juce::File& file, const juce::String& reason);

    Processor* processor = nullptr;
    std::array<std::unique_ptr<TWButton>, numFormats> formatButtons;
    std::unique_ptr<TWCloseButton> closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveScene)
};

} // namespace tarnwell

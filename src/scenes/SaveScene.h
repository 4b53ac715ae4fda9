#pragma once

#include "audiofiles/AudioFileExport.h"
#include "common/OutputSettings.h"
#include "controls/TWButton.h"
#include "controls/TWCloseButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tarnwell
{

class Processor;

/** The screen on which the user picks the output format and sample rate of the
    processed audio. A format button asks for a file name and has the processor
    write the whole deliverable there on its worker. The screen covers the main scene and hides itself after a
   save, on its close button and on a press on its background. Message thread only. */
class SaveScene final : public juce::Component,
                        public TWButtonListener,
                        public TWCloseButtonListener,
                        private juce::Timer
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

    static constexpr int numFormats = 6;

    /** In the order in which the buttons are placed: WAVE 16bit, WAVE 24bit,
        AIFF 16bit, AIFF 24bit, FLAC 16bit, FLAC 24bit. */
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

    /** The rate the next file is written at: the source's (nothing) or one of
        OutputSettings::outputRates. Shown by the rate buttons. */
    void setOutputRate (std::optional<int> rate);
    std::optional<int> getOutputRate() const { return outputRate; }

    /** Told when a rate button changes the rate. */
    std::function<void (std::optional<int>)> onOutputRateChanged;

    /** Told when a save starts on the processor's worker and when it has ended,
        so that the owner can show its progress. */
    std::function<void()> onSaveStarted;
    std::function<void()> onSaveEnded;

    /** Whether a save started here is still running. */
    bool isSaving() const { return isTimerRunning(); }

    const juce::Colour backgroundColour{0xEE272B2E};

private:
    void askForFileAndSave (const OutputFormat& outputFormat);
    void saveTo (const juce::File& file, const OutputFormat& outputFormat);
    void reportFailure (const juce::File& file, const juce::String& reason);
    void timerCallback() override;
    void createRateButtons();
    void showRate();

    Processor* processor = nullptr;
    std::array<std::unique_ptr<TWButton>, numFormats> formatButtons;
    std::unique_ptr<TWCloseButton> closeButton;
    std::unique_ptr<juce::Label> rateCaption;
    std::array<std::unique_ptr<TWButton>, OutputSettings::outputRates.size() + 1> rateButtons;
    std::optional<int> outputRate;
    juce::File savingTo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveScene)
};

} // namespace tarnwell

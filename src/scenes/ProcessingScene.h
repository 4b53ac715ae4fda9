#pragma once

#include "controls/TWButton.h"
#include "controls/TWButtonListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwell
{

class Processor;

/** The sheet over the main screen while a processing job runs: the running
    stage's name, a bar for the current channel pass and one for the whole job,
    and a CANCEL button that stops the job. While shown it catches the mouse, so
    the controls underneath rest. Message thread only; it reads the processor's
    progress as the processing thread writes it. */
class ProcessingScene final : public juce::Component, public TWButtonListener
{
public:
    ProcessingScene();
    ~ProcessingScene() override;

    /** Asks the running job to stop (CANCEL, or Escape on the main scene). */
    void cancelJob();

    TWButton& getCancelButton() { return *cancelButton; }
    void buttonClicked (TWButton* button) override;

    /** Where the stage text and both bars are drawn; what the main scene repaints on progress. */
    static juce::Rectangle<int> getProgressArea() { return {300, 170, 200, 45}; }

    /** The bars' lengths in pixels for the processor's current progress; 0 without a processor. */
    int getPassBarWidth() const;
    int getJobBarWidth() const;

    /** Repaints the stage text and the bars for the progress made; the main
        scene calls it as the job's work moves on. */
    void showProgress();

    /** The job bar's length as last repainted by showProgress: what the user sees. */
    int getShownJobBarWidth() const { return shownJobBarWidth; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    static constexpr int barLength = 200;
    static constexpr float fontHeight = 11.0f;

    juce::Colour backgroundColour{0xDD272B2E};
    Processor* processor = nullptr;

private:
    void paintProgress (juce::Graphics& g);

    std::unique_ptr<TWButton> cancelButton;
    int shownJobBarWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingScene)
};

} // namespace tarnwell

#include "scenes/ProcessingScene.h"

#include "common/DiagnosticLog.h"
#include "controls/ControlFont.h"
#include "engine/Processor.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

namespace
{
    const juce::Rectangle<int> stageTextArea{300, 170, 200, 15};
    const juce::Rectangle<int> passBarArea{300, 192, ProcessingScene::barLength, 5};
    const juce::Rectangle<int> jobBarArea{300, 205, ProcessingScene::barLength, 5};
    const juce::Colour barBackground{0xFF000000};
    const juce::Colour barColour{0xFF0066FF};

    /** A fraction of the bar in whole pixels; a fraction that is not a number
        or below 0 shows an empty bar, one above 1 a full one. */
    int barWidth (float fraction)
    {
        if (!(fraction > 0.0f))
            return 0;

        return (int) std::lround (std::min (1.0f, fraction) * (float) ProcessingScene::barLength);
    }

    void paintBar (juce::Graphics& g, juce::Rectangle<int> area, int width)
    {
        g.setColour (barBackground);
        g.fillRect (area);
        g.setColour (barColour);
        g.fillRect (area.withWidth (width));
    }
} // namespace

ProcessingScene::ProcessingScene()
{
    // Small and quiet, below the bars: the colours of the bars on the dark sheet.
    cancelButton = std::make_unique<TWButton>();
    cancelButton->text = "CANCEL";
    cancelButton->normalBackground = juce::Colour (0xFF000000);
    cancelButton->normalBorder = barColour;
    cancelButton->hoverBackground = barColour;
    cancelButton->hoverText = juce::Colour (0xFFFFFFFF);
    cancelButton->borderThickness = 1.0f;
    cancelButton->setBounds (370, 225, 60, 20);
    cancelButton->listener = this;
    cancelButton->refreshColours();
    addAndMakeVisible (*cancelButton);
}

ProcessingScene::~ProcessingScene()
{
    cancelButton->listener = nullptr;
}

void ProcessingScene::cancelJob()
{
    DiagnosticLog::line ("btn: cancel");

    if (processor != nullptr)
        processor->cancelJob();
}

void ProcessingScene::buttonClicked (TWButton* button)
{
    if (button == cancelButton.get() && isVisible())
        cancelJob();
}

int ProcessingScene::getPassBarWidth() const
{
    if (processor == nullptr)
        return 0;

    return barWidth (processor->progress.passProgress.load());
}

int ProcessingScene::getJobBarWidth() const
{
    if (processor == nullptr)
        return 0;

    // A job that has not yet set its stage count has no position to show.
    const auto& progress = processor->progress;

    if (progress.stageCount.load() <= 0)
        return 0;

    return barWidth (progress.getJobTotal());
}

void ProcessingScene::showProgress()
{
    shownJobBarWidth = getJobBarWidth();
    repaint (getProgressArea());
}

void ProcessingScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (processor != nullptr)
        paintProgress (g);
}

void ProcessingScene::paintProgress (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (controlFont (fontHeight));
    g.drawText (processor->progress.getStageText(), stageTextArea, juce::Justification::topLeft, true);

    paintBar (g, passBarArea, getPassBarWidth());
    paintBar (g, jobBarArea, getJobBarWidth());
}

} // namespace tarnwell

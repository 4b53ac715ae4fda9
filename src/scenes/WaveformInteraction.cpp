/*
 * Maps mouse activity on the two waveform views onto the player and the processor. A press seeks
 * the player to the press's horizontal fraction of the view. Through playVersionOf it then
 * switches the player to the buffer that matches the pressed view, and updateHighlight dims the
 * other view. A drag turns into a 0..1 range: a paused playhead outside it moves into it, the
 * range goes into the processor's selection fields, both overlays show it and the player loops
 * over it. clearSelection undoes the looping and hides the overlays, and movePlayheads puts both
 * playheads at one x so they line up.
 */
#include "scenes/WaveformInteraction.h"

#include "common/DiagnosticLog.h"

namespace tarnwell
{

WaveformInteraction::WaveformInteraction (PlayerComponent& playerToDrive, WaveFormView& source,
                                          WaveFormView& processed)
    : player (playerToDrive)
    , sourceView (source)
    , processedView (processed)
{
}

void WaveformInteraction::updateHighlight()
{
    auto& sourceButton = player.getSourceButton();
    auto& processedButton = player.getProcessedButton();
    // B counts as shown only when both buttons are enabled and the processed one is selected; in
    // every other case the source view stays bright.
    const bool showingB = sourceButton.isEnabled() && processedButton.isEnabled() && processedButton.selected;

    sourceView.setAlpha (showingB ? 0.5f : 1.0f);
    processedView.setAlpha (showingB ? 1.0f : 0.5f);
}

void WaveformInteraction::mouseDown (WaveFormView& view, const juce::MouseEvent& event)
{
    // Presses from any other view are ignored, so nothing is seeked or switched.
    if (&view != &sourceView && &view != &processedView)
        return;

    if (const auto current = player.getCurrentBuffer();
        current != nullptr && processor != nullptr && processor->numSamples.load() > 1)
    {
        // The position is the press's fraction of the source view's width times the buffer length;
        // e.g. x 390 on a 780-wide view over 88200 samples seeks to 44100.
        player.seek ((double) event.x / sourceView.getWidth() * current->getNumSamples());
    }

    playVersionOf (view);
}

void WaveformInteraction::playVersionOf (WaveFormView& view)
{
    const bool fromProcessed = &view == &processedView;
    auto& button = fromProcessed ? player.getProcessedButton() : player.getSourceButton();
    const auto viewBuffer = view.getBuffer();
    const auto processorBuffer = processor == nullptr ? nullptr
                                 : fromProcessed      ? processor->getProcessedBuffer()
                                                      : processor->getSourceBuffer();

    // The switch needs a view buffer of more than one sample, an enabled button and a matching
    // processor buffer that is not already playing; a repeated press on the playing version
    // therefore only seeks.
    if (viewBuffer != nullptr && viewBuffer->getNumSamples() > 1 && button.isEnabled() &&
        processorBuffer != nullptr && player.getCurrentBuffer() != processorBuffer)
    {
        player.highlightSourceButton (&button);
        player.setCurrentBuffer (processorBuffer);
        updateHighlight();
    }
}

void WaveformInteraction::selectionDragged (const juce::MouseEvent& event)
{
    // Unlike a plain offset test, this lets a drag that starts at the very left
    // edge select from the beginning of the track.
    const double width = sourceView.getWidth();
    const int offset = juce::roundToInt (event.getDistanceFromDragStartX());
    // a is the press point as a fraction of the width and b the drag's end; e.g. a press at 195
    // dragged 195 pixels on a 780-wide view gives a 0.25 and b 0.5.
    double a = juce::roundToInt ((float) event.getMouseDownX()) / width;
    double b = a + offset / width;
    // A drag with no horizontal movement changes nothing.
    if (a == b)
        return;

    a = juce::jlimit (0.0, 1.0, a);
    b = juce::jlimit (0.0, 1.0, b);
    DiagnosticLog::line (a, ", ", b);

    const double lo = std::min (a, b);
    const double hi = std::max (a, b);

    if (const auto current = player.getCurrentBuffer();
        current != nullptr && current->getNumSamples() > 0 && player.getPlayState() != PlayState::Playing)
    {
        const double samples = current->getNumSamples();
        const double fraction = player.getPosition() / samples;
        // Only a playhead that is not Playing and lies outside the range jumps to its start; a
        // playing one is left where it is.
        if (fraction < lo || fraction > hi)
        {
            player.setPosition (lo * samples);
            movePlayheads ((int) (player.getPosition() / samples * width));
        }
    }

    if (processor != nullptr)
    {
        processor->selectionStart = lo;
        processor->selectionEnd = hi;
    }

    // The overlays get a and b unordered, because SelectionComponent orders them itself.
    sourceView.getSelection().setSelection (a, b);
    processedView.getSelection().setSelection (a, b);
    selectionActive = true;
    player.setLoopRange (lo, hi);
    player.setLoopSelection (true);
}

void WaveformInteraction::clearSelection()
{
    player.setLoopSelection (false);
    selectionActive = false;
    sourceView.getSelection().setVisible (false);
    processedView.getSelection().setVisible (false);
}

void WaveformInteraction::showPlayPosition()
{
    movePlayheads (playheadX());
}

int WaveformInteraction::playheadX() const
{
    const auto buffer = player.getCurrentBuffer();
    if (buffer == nullptr || buffer->getNumSamples() == 0)
        return 0;

    return (int) (player.getPosition() / buffer->getNumSamples() * sourceView.getWidth());
}

void WaveformInteraction::movePlayheads (int x)
{
    sourceView.getPlayhead().setBounds (x, 0, 2, 100);
    processedView.getPlayhead().setBounds (x, 0, 2, 100);
}

} // namespace tarnwell

/*
 * Shows a waveform overview that a background thread renders. startOverview stops any running
 * drawing, records the buffer, sets the state to Drawing and starts a thread. That thread draws
 * into a private picture, hands copies over about every 40 ms, and at the end publishes the
 * finished picture with guides and sets Drawn. The shown picture is swapped in and copied out
 * under pictureLock, so paint only ever gets a whole image. The message thread polls
 * hasOverviewStateChanged to repaint during drawing and acknowledges a finished picture with
 * markShown; stopDrawing raises a flag that the thread checks between chunks, then joins it.
 */
#include "waveform/WaveFormView.h"

#include "common/DiagnosticLog.h"
#include "waveform/OverviewRenderer.h"

#include <algorithm>

namespace tarnwell
{

namespace
{
    /** Samples drawn between two looks at the stop request and the clock. */
    constexpr int samplesPerChunk = 16384;

    /** How often a growing picture is handed over to be shown. */
    constexpr double handOverIntervalMs = 40.0;
} // namespace

WaveFormView::WaveFormView (WaveformHost* waveformHost)
    : host (waveformHost)
    , playhead (std::make_unique<PlayheadComponent>())
    , selection (std::make_unique<SelectionComponent> (waveformHost))
{
    // The first picture carries only the guides, so an empty view still shows the zero and
    // full-scale lines.
    auto picture = blankPicture();
    OverviewRenderer::drawGuides (picture, centreY, amplitude);
    publish (std::move (picture));

    addAndMakeVisible (*playhead);
    playhead->setAlpha (0.75f);
    playhead->setBounds (0, 0, 2, pictureHeight);

    addChildComponent (*selection);
    selection->setBounds (0, 0, pictureWidth, pictureHeight);
    selection->setAlpha (0.33f);
}

WaveFormView::~WaveFormView()
{
    // The thread calls back into this object, so it has to be joined before any member goes away.
    stopDrawing();
}

juce::Image WaveFormView::blankPicture (int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    // The image is created cleared; a zero or negative size gives a null image.
    return juce::Image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
}

juce::Image WaveFormView::blankPicture() const
{
    return blankPicture (juce::roundToInt ((float) pictureWidth * pixelScale),
                         juce::roundToInt ((float) pictureHeight * pixelScale));
}

void WaveFormView::setPixelScale (float scale)
{
    // An unchanged scale redraws nothing; a new scale redraws the buffer at the new pixel size or,
    // with no buffer, shows guides scaled to it.
    if (scale == pixelScale)
        return;

    pixelScale = scale;
    if (buffer != nullptr)
    {
        startOverview (buffer, sampleRate);
        return;
    }

    auto picture = blankPicture();
    OverviewRenderer::drawGuides (picture, centreY * pixelScale, amplitude * pixelScale);
    publish (std::move (picture));
    repaint();
}

//==============================================================================
void WaveFormView::startOverview (AudioBufferPtr bufferToDraw, double bufferSampleRate)
{
    stopDrawing();

    buffer = std::move (bufferToDraw);
    sampleRate = bufferSampleRate;
    // The state is set before the thread starts, so a poll straight afterwards already sees
    // Drawing.
    overviewState.store (OverviewState::Drawing);
    // A new drawing is news to the poll even when it has ended by the next poll
    // in the state the previous one was last seen in (drawn, then drawn again).
    lastSeenOverviewState = OverviewState::Blank;
    // The thread gets its own copies of the buffer pointer, rate and scale, so later changes on
    // the message thread do not reach a running drawing.
    drawingThread = std::thread (&WaveFormView::overviewThreadEntry, this, buffer, sampleRate, pixelScale);
}

void WaveFormView::waitForOverview()
{
    if (drawingThread.joinable())
        drawingThread.join();
}

void WaveFormView::stopDrawing()
{
    stopRequested.store (true);
    waitForOverview();
    // The flag is reset after the join, so the next drawing does not stop at once.
    stopRequested.store (false);
}

void WaveFormView::clear()
{
    stopDrawing();
    buffer = nullptr;
    overviewState.store (OverviewState::Blank);
    publish (blankPicture());
    repaint();
}

bool WaveFormView::hasOverviewStateChanged()
{
    const auto current = overviewState.load();

    // The picture grows between polls, so every poll during a drawing asks for a repaint.
    if (current == OverviewState::Drawing)
        repaint();

    const bool changed = current != lastSeenOverviewState;
    lastSeenOverviewState = current;
    return changed;
}

void WaveFormView::markShown()
{
    auto expected = OverviewState::Drawn;
    // Only Drawn moves to Shown; in any other state nothing happens.
    if (overviewState.compare_exchange_strong (expected, OverviewState::Shown))
        repaint();
}

juce::Image WaveFormView::getPicture() const
{
    const std::scoped_lock lock (pictureLock);
    return image;
}

void WaveFormView::publish (juce::Image picture)
{
    const std::scoped_lock lock (pictureLock);
    // Swapping under the lock means a reader copies either the old image or the new one, never one
    // halfway assigned.
    std::swap (image, picture);
}

//==============================================================================
void WaveFormView::overviewThreadEntry (AudioBufferPtr bufferToDraw, double bufferSampleRate, float scale)
{
    if (bufferToDraw == nullptr)
        bufferToDraw = std::make_shared<juce::AudioBuffer<float>>();

    computeOverview (*bufferToDraw, bufferSampleRate, scale);
}

void WaveFormView::computeOverview (const juce::AudioBuffer<float>& source, double bufferSampleRate,
                                    float scale)
{
    // Drawn at the screen's own pixels: a scaled window shows the picture unstretched.
    const auto width = juce::roundToInt ((float) pictureWidth * scale);
    const auto height = juce::roundToInt ((float) pictureHeight * scale);
    const auto pictureCentreY = centreY * scale;
    const auto pictureAmplitude = amplitude * scale;
    // A blank picture is shown at once, so the previous waveform disappears as soon as drawing
    // begins.
    publish (blankPicture (width, height));
    auto picture = blankPicture (width, height);

    // A buffer with no channels draws as empty; only channel 0 is ever drawn.
    const int numSamples = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
    const int step = OverviewRenderer::stepFor (numSamples, width);
    DiagnosticLog::line ("Samples per view step : ", step);
    DiagnosticLog::line ("drawing samples : ", numSamples);
    overviewState.store (OverviewState::Drawing);

    {
        OverviewRenderer renderer (picture, pictureCentreY, pictureAmplitude, bufferSampleRate, step);
        const float* samples = numSamples > 0 ? source.getReadPointer (0) : nullptr;
        auto nextHandOver = juce::Time::getMillisecondCounterHiRes() + handOverIntervalMs;

        for (int chunkStart = 0; chunkStart < numSamples; chunkStart += samplesPerChunk)
        {
            // A stop returns without guides and without setting Drawn, and the last copy handed
            // over stays shown.
            if (stopRequested.load())
                return;

            if (const auto now = juce::Time::getMillisecondCounterHiRes(); now >= nextHandOver)
            {
                // A copy is handed over, so the thread can keep drawing into picture while the
                // copy is painted.
                publish (picture.createCopy());
                nextHandOver = now + handOverIntervalMs;
            }

            const int chunkEnd = std::min (numSamples, chunkStart + samplesPerChunk);
            for (int i = chunkStart; i < chunkEnd; ++i)
                renderer.addSample (i, samples[i]);
        }
    }

    // The guides go on last, over the finished waveform, so no sample brightens them further.
    OverviewRenderer::drawGuides (picture, pictureCentreY, pictureAmplitude);
    publish (std::move (picture));
    overviewState.store (OverviewState::Drawn);
}

//==============================================================================
void WaveFormView::mouseMove (const juce::MouseEvent& event)
{
    if (host != nullptr)
        host->waveformMouseMove (*this, event);
}

void WaveFormView::mouseDown (const juce::MouseEvent& event)
{
    if (host != nullptr)
        host->waveformMouseDown (*this, event);
}

void WaveFormView::mouseDrag (const juce::MouseEvent& event)
{
    if (host != nullptr)
        host->selectionDragged (*this, event);
}

void WaveFormView::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    // One picture pixel to each pixel of the screen.
    const auto picture = getPicture();
    // With a pixel scale of 2, a 1560 x 200 picture is drawn into the 780 x 100 view.
    g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / pixelScale));
}

void WaveFormView::resized()
{
    // Replaces the picture with a blank one sized to the new bounds at the current pixel scale.
    publish (blankPicture (juce::roundToInt ((float) getWidth() * pixelScale),
                           juce::roundToInt ((float) getHeight() * pixelScale)));
    repaint();
}

} // namespace tarnwell

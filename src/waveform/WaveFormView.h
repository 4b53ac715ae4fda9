#pragma once

#include "common/AudioBufferPtr.h"
#include "waveform/OverviewState.h"
#include "waveform/PlayheadComponent.h"
#include "waveform/SelectionComponent.h"
#include "waveform/WaveformHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwell
{

/** One of the two waveform pictures of the main screen. A drawing thread renders
    the whole buffer once into an overview picture (see OverviewRenderer); the view
    then only shows it. It carries a playhead and a selection overlay, and passes
    its mouse events to the host.

    The drawing thread draws into a picture of its own and hands copies over, so a
    paint never meets a picture that is being drawn into or replaced. The thread
    holds its own reference to the buffer, and a view stops its running drawing
    before it starts another, clears or goes away. */
class WaveFormView final : public juce::Component
{
public:
    static constexpr int pictureWidth = 780;
    static constexpr int pictureHeight = 100;

    /** host receives the mouse events and the overlay's presses; it may be null. */
    explicit WaveFormView (WaveformHost* host = nullptr);
    ~WaveFormView() override;

    /** Stops a drawing in progress, then draws bufferToDraw on a new drawing thread.
        Message thread. */
    void startOverview (AudioBufferPtr bufferToDraw, double bufferSampleRate);

    /** Blocks until the running drawing, if any, has ended. Message thread. */
    void waitForOverview();

    /** Physical pixels per pixel of the view, as the window's scale makes it: the
        picture is drawn at that size, and drawn again when it changes. Message thread. */
    void setPixelScale (float scale);
    float getPixelScale() const { return pixelScale; }

    /** Stops a drawing in progress, lets go of the buffer and shows a blank picture. Message thread. */
    void clear();

    /** Any thread. */
    OverviewState getOverviewState() const { return overviewState.load(); }

    /** Repaints while drawing, so the picture grows on screen; returns whether the
        state changed since the previous call. Message thread. */
    bool hasOverviewStateChanged();

    /** A finished drawing is acknowledged as shown, and repainted. Message thread. */
    void markShown();

    /** The picture as it stands; never drawn into again once handed out. Message thread. */
    juce::Image getPicture() const;

    /** The buffer last given to startOverview; none after clear. Message thread. */
    AudioBufferPtr getBuffer() const { return buffer; }
    double getSampleRate() const { return sampleRate; }

    PlayheadComponent& getPlayhead() { return *playhead; }
    SelectionComponent& getSelection() { return *selection; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Colour backgroundColour{0xFF000000};
    static constexpr double centreY = 50.0;
    static constexpr double amplitude = 45.0;

private:
    /** Drawing thread. */
    void overviewThreadEntry (AudioBufferPtr bufferToDraw, double bufferSampleRate, float scale);

    /** Draws the whole picture, handing copies over as it grows. Drawing thread. */
    void computeOverview (const juce::AudioBuffer<float>& source, double bufferSampleRate, float scale);

    /** Replaces the shown picture. Drawing thread or message thread. */
    void publish (juce::Image picture);

    void stopDrawing();

    static juce::Image blankPicture (int width, int height);
    juce::Image blankPicture() const;

    WaveformHost* host;

    mutable std::mutex pictureLock;
    juce::Image image;

    double sampleRate = 44100.0;
    float pixelScale = 1.0f;
    AudioBufferPtr buffer;

    std::unique_ptr<PlayheadComponent> playhead;
    std::unique_ptr<SelectionComponent> selection;

    std::atomic<OverviewState> overviewState{OverviewState::Blank};
    OverviewState lastSeenOverviewState = OverviewState::Blank;

    std::atomic<bool> stopRequested{false};
    std::thread drawingThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveFormView)
};

} // namespace tarnwell

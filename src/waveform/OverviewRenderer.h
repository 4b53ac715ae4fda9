#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnwell
{

/** Draws samples into an overview picture, a brightness histogram of the
    waveform per column: every sample lights the pixel of its column and level,
    adding red where the signal moves smoothly, blue where it moves steeply and
    green in between. Used on one thread at a time; the picture must be RGB and
    must not be shown while it is drawn into. */
class OverviewRenderer final
{
public:
    /** step is the number of samples per column, at least 1; sampleRate decides
        which sample-to-sample change counts as fully steep. */
    OverviewRenderer (juce::Image& picture, double centreY, double amplitude, double sampleRate, int step);

    /** Samples per column for a buffer of numSamples in a picture width pixels
        wide; 1 when there are fewer samples than columns, so that a short buffer
        takes one column per sample from the left. */
    static int stepFor (int numSamples, int width);

    /** Adds the sample at index; samples outside the picture leave no trace. */
    void addSample (int index, float sample);

    /** Draws the zero line and the two full-scale lines over what the picture holds. */
    static void drawGuides (juce::Image& picture, double centreY, double amplitude);

private:
    juce::Image::BitmapData pixels;
    double centreY;
    double amplitude;
    int step;
    float brightnessPerSample;
    float steepStep;
    float inverseSteepStep;
    float halfSteepStep;
    float halfInverseSteepStep;
    float previous = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (OverviewRenderer)
};

} // namespace tarnwell

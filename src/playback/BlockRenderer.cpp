#include "playback/BlockRenderer.h"

#include <cmath>
#include <limits>

namespace tarnwell
{

double BlockRenderer::foldIntoLoop (double position, const LoopRange& loop, int bufferLength)
{
    if (!loop.enabled)
        return position;

    const double start = loop.start * bufferLength;
    const double end = loop.end * bufferLength;

    // A position before the range goes to its end, and from there one block later
    // to its start: the loop closes with the granularity of a block.
    if (position >= end)
        position = start;
    if (position < start)
        position = end;

    return position;
}

bool BlockRenderer::render (const juce::AudioBuffer<float>& source, double position, double ratio, float gain,
                            float* const* outputs, int numOutputs, int blockLength)
{
    bool ended = source.getNumChannels() <= 0 || source.getNumSamples() < 3;

    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            ended = renderOutput (source, ch, position, ratio, gain, outputs[ch], blockLength) || ended;

    return ended;
}

bool BlockRenderer::renderOutput (const juce::AudioBuffer<float>& source, int outputIndex, double position,
                                  double ratio, float gain, float* output, int blockLength)
{
    const int length = source.getNumSamples();
    const int channels = source.getNumChannels();

    // Shorter sources have nothing to play before the last sample, which never plays.
    if (channels <= 0 || length < 3)
        return true;

    // Rates that come from a device not yet started, or a position that a seek
    // left outside the buffer, must never turn into reads outside it.
    if (!(ratio > 0.0) || ratio == std::numeric_limits<double>::infinity())
        return false;
    if (!(position >= 0.0))
        position = 0.0;

    // The last sample is never played, so interpolation never reads past the end.
    const double limit = (double) (length - 1) - 1.0;
    const int sourceChannel = outputIndex <= channels - 1 ? outputIndex : 0;
    return renderChannel (source.getReadPointer (sourceChannel), position, ratio, gain, limit, output,
                          blockLength);
}

bool BlockRenderer::renderChannel (const float* source, double position, double ratio, float gain,
                                   double limit, float* output, int blockLength)
{
    for (int j = 0; j < blockLength; ++j)
    {
        const double g = j * ratio + position;

        if (g > limit)
            return true;

        if (ratio == 1.0)
        {
            output[j] = gain * source[(int) (position + j)];
        }
        else
        {
            const double i0 = std::floor (g);
            const double i1 = std::ceil (g);
            const double f = g - i0;
            output[j] =
                (float) (((1.0 - f) * source[(int) i0] + f * source[(int) i1]) * gain / interpolationDivisor);
        }
    }

    return false;
}

double BlockRenderer::nextPosition (double position, bool ended, int blockLength, double ratio)
{
    return ended ? 0.0 : position + blockLength * ratio;
}

} // namespace tarnwell

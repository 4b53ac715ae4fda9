#include "playback/PlaybackTransport.h"

#include "dsp/Processor.h"
#include "playback/BlockRenderer.h"

#include <algorithm>
#include <utility>

namespace tarnwell
{

void PlaybackTransport::setCurrentBuffer (AudioBufferPtr buffer)
{
    if (buffer == currentBuffer)
        return;

    auto previous = std::exchange (currentBuffer, std::move (buffer));
    playedBuffer.store (currentBuffer.get());
    retire (std::move (previous));
    releaseRetiredBuffers();
}

void PlaybackTransport::retire (AudioBufferPtr buffer)
{
    if (buffer == nullptr)
        return;

    // Read after the new pointer was published: an even count means no block is
    // in progress, and every later block sees the new pointer.
    const auto sequence = renderSequence.load();
    if (sequence % 2 != 0)
        retiredBuffers.push_back ({std::move (buffer), sequence});
}

void PlaybackTransport::releaseRetiredBuffers()
{
    const auto sequence = renderSequence.load();
    std::erase_if (retiredBuffers,
                   [sequence] (const RetiredBuffer& retired) { return retired.renderSequence != sequence; });
}

void PlaybackTransport::setPosition (double newPosition)
{
    position.store (std::max (0.0, newPosition));
}

void PlaybackTransport::seek (double newPosition)
{
    setPosition (newPosition);
    blockCounter.fetch_add (1);
}

void PlaybackTransport::setLoopRange (double start, double end)
{
    loopRange = {true, start, end};
    sharedLoopRange.store (loopRange);
}

void PlaybackTransport::setLoopSelection (bool shouldLoop)
{
    loopRange.enabled = shouldLoop;
    sharedLoopRange.store (loopRange);
}

bool PlaybackTransport::hasNewBlock()
{
    releaseRetiredBuffers();

    const auto current = blockCounter.load();
    const bool changed = current != lastSeenBlockCounter;
    lastSeenBlockCounter = current;
    return changed;
}

double PlaybackTransport::playbackRatio (double deviceSampleRate) const
{
    const auto* currentProcessor = processor.load();

    if (currentProcessor == nullptr || deviceSampleRate <= 0.0)
        return 1.0;

    return currentProcessor->sampleRate.load() / deviceSampleRate;
}

void PlaybackTransport::renderNextBlock (float* const* outputs, int numOutputs, int numSamples,
                                         double deviceSampleRate)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    renderSequence.fetch_add (1);

    const auto* buffer = playedBuffer.load();
    auto startPosition = position.load();
    auto blockPosition = std::max (0.0, startPosition);

    if (buffer != nullptr)
        blockPosition =
            BlockRenderer::foldIntoLoop (blockPosition, sharedLoopRange.load(), buffer->getNumSamples());

    if (buffer != nullptr && playState.load() == PlayState::Playing)
    {
        const auto ratio = playbackRatio (deviceSampleRate);
        const bool ended = BlockRenderer::render (*buffer, blockPosition, ratio, gain.load(), outputs,
                                                  numOutputs, numSamples);

        if (playState.load() == PlayState::Playing)
        {
            blockCounter.fetch_add (1);
            blockPosition = BlockRenderer::nextPosition (blockPosition, ended, numSamples, ratio);
        }
    }

    if (insideBlockHook)
        insideBlockHook();

    // A seek made on the message thread during this block wins over the advance.
    if (blockPosition != startPosition)
        position.compare_exchange_strong (startPosition, blockPosition);

    renderSequence.fetch_add (1);
}

} // namespace tarnwell

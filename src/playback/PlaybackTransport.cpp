#include "playback/PlaybackTransport.h"

#include "engine/Processor.h"
#include "playback/BlockRenderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwell
{

void PlaybackTransport::setCurrentBuffer (AudioBufferPtr buffer, Side side)
{
    if (buffer == getCurrentBuffer() && (buffer == nullptr || side == current->side))
        return;

    auto next = buffer != nullptr
                    ? std::make_shared<const PlayedVersion> (PlayedVersion{std::move (buffer), side})
                    : nullptr;
    auto previous = std::exchange (current, std::move (next));
    const bool referenceInvolved =
        side == Side::reference || (previous != nullptr && previous->side == Side::reference);

    // The version goes first: a block in between plays the new one past its end
    // (silence, then its start) rather than the old one from the start. The
    // audio thread reads the position before the version, so a block that sees
    // the moved position sees the new version too.
    playedVersion.store (current.get());
    if (switchHook)
        switchHook();
    if (referenceInvolved && current != nullptr && position.load() >= current->buffer->getNumSamples())
        position.store (0.0);
    retire (std::move (previous));
    releaseRetiredBuffers();
}

void PlaybackTransport::retire (VersionPtr version)
{
    if (version == nullptr)
        return;

    // Read after the new pointer was published: an even count means no block is
    // in progress, and every later block sees the new pointer.
    retiredBuffers.push_back ({std::move (version), renderSequence.load()});
}

bool PlaybackTransport::isHeldByAudioThread (const PlayedVersion* version) const
{
    // The audio thread publishes the voice it fades out before the one it now
    // hears, so a version moving from one to the other is never missed.
    return heldHeard.load() == version || heldFading.load() == version;
}

void PlaybackTransport::releaseRetiredBuffers()
{
    const auto sequence = renderSequence.load();
    std::erase_if (retiredBuffers,
                   [this, sequence] (const RetiredVersion& retired)
                   {
                       const bool blockInProgressSinceRetired =
                           retired.renderSequence % 2 != 0 && retired.renderSequence == sequence;
                       return !blockInProgressSinceRetired && !isHeldByAudioThread (retired.version.get());
                   });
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

float PlaybackTransport::gainFor (const PlayedVersion& version) const
{
    const auto volume = gain.load();
    return matching.load() ? volume * matchGains[index (version.side)].load() : volume;
}

void PlaybackTransport::followChanges (const PlayedVersion* target, double blockPosition,
                                       double deviceSampleRate)
{
    const auto targetGain = gainFor (*target);

    // Starting to play has nothing to fade from; a change during a fade waits
    // for it to end, a few milliseconds later.
    if (heard.version == nullptr)
    {
        heard = {target, targetGain, 0.0};
        return;
    }

    if (crossfade.isActive() || (heard.version == target && heard.gain == targetGain))
        return;

    const double rate = deviceSampleRate > 0.0 ? deviceSampleRate : 44100.0;
    fadingOut = heard;
    // A switch that moved the position (the reference is shorter) fades the
    // version out from where it was, so that it does not jump.
    if (heard.version != target)
        fadingOut.shift = heardEndPosition - blockPosition;
    heard = {target, targetGain, 0.0};
    crossfade.start ((int) std::lround (crossfadeSeconds * rate));
}

void PlaybackTransport::mixCrossfade (double blockPosition, double ratio, float* const* outputs,
                                      int numOutputs, int numSamples)
{
    const int fadeSamples = crossfade.samplesLeftWithin (numSamples);

    for (int ch = 0; ch < numOutputs; ++ch)
    {
        if (outputs[ch] == nullptr)
            continue;

        for (int offset = 0; offset < fadeSamples; offset += scratchLength)
        {
            const int count = std::min (scratchLength, fadeSamples - offset);
            std::fill_n (scratch.begin(), count, 0.0f);
            BlockRenderer::renderOutput (*fadingOut.version->buffer, ch,
                                         blockPosition + fadingOut.shift + offset * ratio, ratio,
                                         fadingOut.gain, scratch.data(), count);
            crossfade.mix (scratch.data(), outputs[ch] + offset, count);
        }
    }

    crossfade.advance (fadeSamples);
    if (!crossfade.isActive())
        fadingOut = {};
}

void PlaybackTransport::renderNextBlock (float* const* outputs, int numOutputs, int numSamples,
                                         double deviceSampleRate)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    renderSequence.fetch_add (1);

    // The position before the version: see setCurrentBuffer.
    auto startPosition = position.load();
    const auto* version = playedVersion.load();
    const auto* buffer = version != nullptr ? version->buffer.get() : nullptr;
    auto blockPosition = std::max (0.0, startPosition);

    if (buffer != nullptr)
        blockPosition =
            BlockRenderer::foldIntoLoop (blockPosition, sharedLoopRange.load(), buffer->getNumSamples());

    if (buffer != nullptr && playState.load() == PlayState::Playing)
    {
        followChanges (version, blockPosition, deviceSampleRate);

        const auto ratio = playbackRatio (deviceSampleRate);
        const bool ended = BlockRenderer::render (*heard.version->buffer, blockPosition, ratio, heard.gain,
                                                  outputs, numOutputs, numSamples);
        if (crossfade.isActive())
            mixCrossfade (blockPosition, ratio, outputs, numOutputs, numSamples);

        if (playState.load() == PlayState::Playing)
        {
            blockCounter.fetch_add (1);
            blockPosition = BlockRenderer::nextPosition (blockPosition, ended, numSamples, ratio);
            heardEndPosition = blockPosition;
        }
    }
    else
    {
        // Silence has nothing to fade from: the next sound starts as it is.
        heard = {};
        fadingOut = {};
        crossfade.cancel();
    }

    heldFading.store (fadingOut.version);
    heldHeard.store (heard.version);

    if (insideBlockHook)
        insideBlockHook();

    // A seek made on the message thread during this block wins over the advance.
    if (blockPosition != startPosition)
        position.compare_exchange_strong (startPosition, blockPosition);

    renderSequence.fetch_add (1);
}

} // namespace tarnwell

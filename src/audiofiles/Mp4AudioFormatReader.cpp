/*
 * Wraps Mp4AudioDecoder as a JUCE reader that only moves forward through the track. open() decodes
 * one block to learn the rate and channels, then takes the length from the header or, when the
 * header gives none, from a full decode by a second decoder on the same stream. readSamples()
 * follows nextSample through the blocks, dropping samples to reach a later start and calling
 * restart() for an earlier one, and pads with silence past what decodes.
 */
#include "audiofiles/Mp4AudioFormatReader.h"

#include <algorithm>

namespace tarnwell
{

Mp4AudioFormatReader::Mp4AudioFormatReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "MP4 audio file")
{
    opened = open();
}

Mp4AudioFormatReader::~Mp4AudioFormatReader()
{
    // The decoder reads through input, which the base class deletes after this.
    decoder.reset();
}

bool Mp4AudioFormatReader::open()
{
    if (input == nullptr)
        return false;

    // The first block tells the rate and channels the decoder gives, which
    // for AAC with spectral band replication are not the container's.
    if (!restart() || !nextBlock())
        return false;
    sampleRate = (double) decoder->blockRate();
    numChannels = (unsigned int) decoder->block().getNumChannels();
    bitsPerSample = 32;
    usesFloatingPointData = true;

    // The length is asked for at the decoded rate, so a duration the header states in the
    // container's time base is rescaled to the rate the samples come out at.
    lengthInSamples = decoder->statedLength (decoder->blockRate());
    return lengthInSamples > 0 || countByDecoding();
}

bool Mp4AudioFormatReader::countByDecoding()
{
    // scan shares input with decoder and moves the stream, so restart() afterwards builds a fresh
    // decoder that rewinds it, and the first block decoded is dropped.
    Mp4AudioDecoder scan (*input);
    juce::int64 frames = 0;
    while (scan.decodeNext())
        frames += scan.block().getNumSamples();
    lengthInSamples = frames;
    return frames > 0 && restart();
}

bool Mp4AudioFormatReader::restart()
{
    decoder = std::make_unique<Mp4AudioDecoder> (*input);
    nextSample = 0;
    blockPosition = blockLength = 0;
    return decoder->isOpen();
}

bool Mp4AudioFormatReader::nextBlock()
{
    blockPosition = blockLength = 0;
    if (!decoder->decodeNext())
        return false;
    blockLength = decoder->block().getNumSamples();
    return true;
}

bool Mp4AudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                        int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                        int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    // A read that starts before nextSample cannot be reached going forward, so decoding starts
    // again from the top.
    if (startSampleInFile < nextSample && !restart())
        return false;

    while (numSamples > 0)
    {
        if (blockPosition == blockLength && !nextBlock())
            break;

        const auto available = blockLength - blockPosition;
        if (nextSample < startSampleInFile)
        {
            // Skips toward startSampleInFile a block at a time: with nextSample 1000, a start of
            // 3000 and 1024 left in the block, all 1024 are dropped and the loop fetches the next
            // block.
            const auto skipped = (int) std::min<juce::int64> (available, startSampleInFile - nextSample);
            blockPosition += skipped;
            nextSample += skipped;
            continue;
        }

        const auto frames = std::min (available, numSamples);
        const auto& block = decoder->block();
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            auto* dest = reinterpret_cast<float*> (destChannels[ch]);
            if (dest == nullptr)
                continue;
            // A destination channel beyond the reader's or the block's channel count gets silence.
            if (ch < block.getNumChannels() && ch < (int) numChannels)
                std::copy_n (block.getReadPointer (ch, blockPosition), frames,
                             dest + startOffsetInDestBuffer);
            else
                std::fill_n (dest + startOffsetInDestBuffer, frames, 0.0f);
        }
        blockPosition += frames;
        nextSample += frames;
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }

    // A track that decodes shorter than its first decoding is read as silence.
    for (int ch = 0; ch < numDestChannels && numSamples > 0; ++ch)
        if (destChannels[ch] != nullptr)
            std::fill_n (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer, numSamples,
                         0.0f);
    return true;
}

} // namespace tarnwell

#pragma once

#include "audiofiles/Mp4AudioDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tarnwell
{

/** Reads the AAC or ALAC track of an MP4 file (Mp4AudioDecoder) as 32-bit
    float samples.

    lengthInSamples is the length the track's header states, past the edit
    list (so the encoder's delay and its padding at the end are dropped), in
    samples at the rate of the first decoded block; that block's rate and
    channel count are the reader's. Only a track whose header states no length
    is decoded whole to count its samples. A track that decodes to fewer
    samples than its header states (a truncated or damaged file) is read with
    silence in place of what is missing at its end.

    Reading decodes from the start: reads that follow on from the last are
    decoded as they come, a read further on decodes and drops what lies
    between, and one further back starts again from the top. A later block with
    other channels keeps the first block's shape (missing channels are silent). */
class Mp4AudioFormatReader final : public juce::AudioFormatReader
{
public:
    /** Takes ownership of stream, as every JUCE reader does. */
    explicit Mp4AudioFormatReader (juce::InputStream* stream);
    ~Mp4AudioFormatReader() override;

    /** Whether the stream held an AAC or ALAC track with audio in it. */
    bool isOpen() const { return opened; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool open();
    bool countByDecoding();
    bool restart();
    bool nextBlock();

    std::unique_ptr<Mp4AudioDecoder> decoder;
    juce::int64 nextSample = 0;
    int blockPosition = 0;
    int blockLength = 0;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (Mp4AudioFormatReader)
};

} // namespace tarnwell

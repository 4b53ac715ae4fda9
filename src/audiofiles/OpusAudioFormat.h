#pragma once

#include "audiofiles/OpusAudioFormatReader.h"
#include "audiofiles/ReadOnlyAudioFormat.h"

namespace tarnwell
{

/** Opus in Ogg (.opus), read gaplessly at 48 kHz through libopusfile. Read
    only; there is no writer. */
class OpusAudioFormat final : public ReadOnlyAudioFormat<OpusAudioFormatReader>
{
public:
    OpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {OpusAudioFormatReader::rate}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool isCompressed() override { return true; }
};

} // namespace tarnwell

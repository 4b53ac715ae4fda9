#pragma once

#include "audiofiles/Float64WavAudioFormatReader.h"
#include "audiofiles/ReadOnlyAudioFormat.h"

namespace tarnwell
{

/** WAV and RF64 files of 64-bit IEEE float samples, which JUCE's own WAV reader
    refuses; registered after it, so it sees only the WAV files that one turned
    down. Read only. */
class Float64WavAudioFormat final : public ReadOnlyAudioFormat<Float64WavAudioFormatReader>
{
public:
    Float64WavAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {64}; }
};

} // namespace tarnwell

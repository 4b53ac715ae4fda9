#pragma once

#include "audiofiles/Mp4AudioFormatReader.h"
#include "audiofiles/ReadOnlyAudioFormat.h"

namespace tarnwell
{

/** AAC and ALAC in an MP4 file (.m4a, .mp4), read gaplessly through FFmpeg's
    libraries (Mp4AudioDecoder). Read only; there is no writer. */
class Mp4AudioFormat final : public ReadOnlyAudioFormat<Mp4AudioFormatReader>
{
public:
    Mp4AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool isCompressed() override { return true; }
};

} // namespace tarnwell

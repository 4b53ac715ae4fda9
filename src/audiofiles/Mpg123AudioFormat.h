#pragma once

#include "audiofiles/Mpg123AudioFormatReader.h"
#include "audiofiles/ReadOnlyAudioFormat.h"

namespace tarnwell
{

/** MP3 (MPEG-1, 2 and 2.5 audio) read through libmpg123, gaplessly: the
    encoder's delay and padding, as a LAME or Xing header states them, are not
    part of the audio, so a track decodes to the length that was encoded. Read
    only; there is no writer. */
class Mpg123AudioFormat final : public ReadOnlyAudioFormat<Mpg123AudioFormatReader>
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool isCompressed() override { return true; }
};

} // namespace tarnwell

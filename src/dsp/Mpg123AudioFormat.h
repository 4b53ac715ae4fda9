#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwell
{

/** MP3 (MPEG-1, 2 and 2.5 audio) read through libmpg123, gaplessly: the
    encoder's delay and padding, as a LAME or Xing header states them, are not
    part of the audio, so a track decodes to the length that was encoded. Read
    only; there is no writer. */
class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;
};

} // namespace tarnwell

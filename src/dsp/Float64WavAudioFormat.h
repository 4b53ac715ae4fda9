#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwell
{

/** WAV and RF64 files of 64-bit IEEE float samples, which JUCE's own WAV reader
    refuses; registered after it, so it sees only the WAV files that one turned
    down. Read only. */
class Float64WavAudioFormat final : public juce::AudioFormat
{
public:
    Float64WavAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {64}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;
};

} // namespace tarnwell

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tarnwell
{

/** Wraps a compressed format whose header states the track's length (FLAC's
    stream info, Ogg's last granule position) and refuses a reader whose length
    the file's bytes could not possibly hold: such a header is damaged, and
    believing it would have the load job allocate gigabytes for a few bytes of
    audio. The bound is far above what the best compression of silence
    reaches, so no real file comes near it. */
class PlausibleLengthAudioFormat final : public juce::AudioFormat
{
public:
    /** The most frames one byte of a compressed file is taken to hold. */
    static constexpr juce::int64 maxFramesPerByte = 8192;

    explicit PlausibleLengthAudioFormat (std::unique_ptr<juce::AudioFormat> format);

    juce::Array<int> getPossibleSampleRates() override { return inner->getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return inner->getPossibleBitDepths(); }
    bool canDoStereo() override { return inner->canDoStereo(); }
    bool canDoMono() override { return inner->canDoMono(); }
    bool isCompressed() override { return inner->isCompressed(); }
    juce::StringArray getQualityOptions() override { return inner->getQualityOptions(); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

    /** Whether a stream of streamBytes (negative when unknown) can hold frames frames. */
    static bool isPlausible (juce::int64 frames, juce::int64 streamBytes);

private:
    std::unique_ptr<juce::AudioFormat> inner;
};

} // namespace tarnwell

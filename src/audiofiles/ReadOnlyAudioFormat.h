#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tarnwell
{

/** A JUCE audio format that only reads, through a reader of type Reader: one
    that takes ownership of the stream it is given and tells with isOpen()
    whether the stream was of its kind. When it was not, the stream goes back
    to the caller unless the caller asked for it to be deleted, as JUCE's own
    formats do, so the format manager can offer it to the next format. */
template <typename Reader>
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override
    {
        auto reader = std::make_unique<Reader> (sourceStream);
        if (reader->isOpen())
            return reader.release();

        if (!deleteStreamIfOpeningFails)
            reader->input = nullptr;
        return nullptr;
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};

} // namespace tarnwell

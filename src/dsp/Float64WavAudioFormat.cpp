/*
 * Provides a read-only format for 64-bit float WAV files. Readers come from
 * Float64WavAudioFormatReader, and no writer is ever made.
 */
#include "dsp/Float64WavAudioFormat.h"

#include "dsp/Float64WavAudioFormatReader.h"

namespace tarnwell
{

Float64WavAudioFormat::Float64WavAudioFormat()
    : juce::AudioFormat ("64-bit float WAV file", ".wav")
{
}

juce::AudioFormatReader* Float64WavAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                 bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Float64WavAudioFormatReader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    // The reader took the stream. When the caller keeps ownership, clearing input stops the
    // reader's destructor from deleting that stream as the reader is destroyed here.
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* Float64WavAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int,
                                                                 int, const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace tarnwell

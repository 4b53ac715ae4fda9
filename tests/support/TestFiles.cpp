/*
 * Test fixtures on real files: a per-test temporary folder that removes itself, WAV/AIFF writing
 * and whole-file reading through JUCE's basic formats, a seeded test signal, and a sparse 8-bit
 * WAV of any length. writeAudioFile and readAudioFile pick the format by file extension and by
 * content respectively, so a test can write a buffer and read it back.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <unistd.h>

namespace tarnwell::test
{

TemporaryFolder::TemporaryFolder()
{
    // Test processes run side by side: the name carries the process id and a
    // random part, so no two of them ever share (and delete) one folder.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tarnwell-test-" + juce::String ((int) getpid()) + "-" +
                                juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

ReadBack readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // No registered format recognises the file: the result has no channels and a sample rate of 0.
    if (reader == nullptr)
        return {};

    ReadBack result{juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples),
                    reader->sampleRate};
    reader->read (&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    return result;
}

void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     int bitsPerSample)
{
    // A FileOutputStream appends to an existing file, so the old file must go first or the new WAV
    // would follow its bytes.
    file.deleteFile();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    jassert (format != nullptr);

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return;

    // Only once the writer exists does it own the stream; on failure the unique_ptr still deletes
    // it.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> makeTestSignal (int channels, int samples, double sampleRate, float peak,
                                         juce::uint32 seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random ((juce::int64) seed);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / sampleRate;
            // With peak 0.8 the tones reach at most 0.8 and the noise 0.2, so no sample exceeds
            // 0.8. Channel 0 is 110 Hz and channel 1 is 220 Hz, and each channel shifts the 2500
            // Hz phase by one radian.
            const double tones =
                0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (ch + 1) * t) +
                0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * t + ch);
            const double noise = 0.2 * (random.nextDouble() * 2.0 - 1.0);
            data[i] = (float) (peak * (tones + noise));
        }
    }

    return buffer;
}

juce::File sparseWav (const juce::File& file, juce::int64 frames, int sampleRate)
{
    {
        juce::FileOutputStream out (file);
        out.write ("RIFF", 4);
        out.writeInt ((int) (juce::uint32) (36 + frames));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        // One channel and one byte per frame, so the byte rate equals the sample rate and the
        // block align is 1.
        out.writeShort (1);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate);
        out.writeShort (1);
        out.writeShort (8);
        out.write ("data", 4);
        out.writeInt ((int) (juce::uint32) frames);
    }
    EXPECT_EQ (truncate (file.getFullPathName().toRawUTF8(), 44 + frames), 0);
    return file;
}

} // namespace tarnwell::test

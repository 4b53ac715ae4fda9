// Writes the small valid files that seed the fuzzers' corpora:
//   fuzz_seeds WAV_DIR AIF_DIR PRESETS_DIR
#include "presets/PresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> tone (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float) (0.5 * std::sin (0.05 * i * (ch + 1))));
    return buffer;
}

void writeSeed (juce::AudioFormat& format, const juce::File& file, int channels, int samples, int bits)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    stream->setPosition (0);
    stream->truncate();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 44100.0, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return;
    stream.release();
    writer->writeFromAudioSampleBuffer (tone (channels, samples), 0, samples);
}

void writeAudioSeeds (juce::AudioFormat& format, const juce::File& folder, const juce::String& extension)
{
    folder.createDirectory();
    writeSeed (format, folder.getChildFile ("mono16" + extension), 1, 64, 16);
    writeSeed (format, folder.getChildFile ("stereo24" + extension), 2, 100, 24);
    writeSeed (format, folder.getChildFile ("empty16" + extension), 2, 0, 16);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    writeAudioSeeds (wav, juce::File (argv[1]), ".wav");
    writeAudioSeeds (aiff, juce::File (argv[2]), ".aif");

    const juce::File presets (argv[3]);
    presets.createDirectory();
    presets.getChildFile ("factory.xml").replaceWithText (tarnwell::PresetLibrary::factoryPresetsXml);
    presets.getChildFile ("user.xml")
        .replaceWithText (
            "<xml><presets><preset><name>A &amp; B</name><version>1.0.1005</version>"
            "<protected>false</protected><data><lowCut>1.5</lowCut></data></preset></presets></xml>");
    return 0;
}

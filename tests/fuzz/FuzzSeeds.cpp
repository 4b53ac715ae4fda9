// Writes the small valid files that seed the fuzzers' corpora:
//   fuzz_seeds WAV_DIR AIF_DIR PRESETS_DIR FLAC_DIR OGG_DIR WAV64_DIR
#include "presets/PresetLibrary.h"
#include "support/Float64Wav.h"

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
    // A FileOutputStream opened on an existing file writes at its end, so rewinding and truncating
    // makes a second run replace each seed rather than append to it.
    stream->setPosition (0);
    stream->truncate();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 44100.0, (unsigned int) channels, bits, {}, 0));
    // When no writer can be made, the unique_ptr still owns the stream and deletes it, and the
    // seed stays an empty file.
    if (writer == nullptr)
        return;
    // From here the writer owns the stream, so the unique_ptr gives it up; the writer goes out of
    // scope at the end of this function and takes the stream with it.
    stream.release();
    writer->writeFromAudioSampleBuffer (tone (channels, samples), 0, samples);
}

// Writes three seeds per format: a mono file of 64 samples at bits, a stereo one of 100 samples at
// highBits, and a stereo file with no samples at all.
void writeAudioSeeds (juce::AudioFormat& format, const juce::File& folder, const juce::String& extension,
                      int bits = 16, int highBits = 24)
{
    folder.createDirectory();
    writeSeed (format, folder.getChildFile ("mono" + extension), 1, 64, bits);
    writeSeed (format, folder.getChildFile ("stereo" + extension), 2, 100, highBits);
    writeSeed (format, folder.getChildFile ("empty" + extension), 2, 0, bits);
}

/** A WAVE file of 64-bit float samples: with the plain float format tag, or
    the extensible format, or as RF64. */
void writeFloat64Wav (const juce::File& file, int channels, int samples, tarnwell::test::WavHeader header)
{
    const auto audio = tone (channels, samples);
    std::vector<double> interleaved;
    // Samples go out frame by frame, channel 0 first within each frame, which is the order a WAVE
    // file stores them in.
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved.push_back ((double) audio.getSample (ch, i) * 0.999);

    const auto content = tarnwell::test::float64Wav (interleaved, channels, 44100, header);
    file.replaceWithData (content.getData(), content.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    // Any count other than the six folders writes nothing and exits with 2.
    if (argc != 7)
        return 2;

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeAudioSeeds (wav, juce::File (argv[1]), ".wav");
    writeAudioSeeds (aiff, juce::File (argv[2]), ".aif");
    writeAudioSeeds (flac, juce::File (argv[4]), ".flac");
    writeAudioSeeds (ogg, juce::File (argv[5]), ".ogg", 32, 32);

    const juce::File wav64 (argv[6]);
    wav64.createDirectory();
    writeFloat64Wav (wav64.getChildFile ("mono.wav"), 1, 64, tarnwell::test::WavHeader::ieeeFloat);
    writeFloat64Wav (wav64.getChildFile ("stereo.wav"), 2, 100, tarnwell::test::WavHeader::extensible);
    writeFloat64Wav (wav64.getChildFile ("rf64.wav"), 2, 50, tarnwell::test::WavHeader::rf64);

    const juce::File presets (argv[3]);
    presets.createDirectory();
    presets.getChildFile ("factory.xml").replaceWithText (tarnwell::PresetLibrary::factoryPresetsXml);
    presets.getChildFile ("user.xml")
        .replaceWithText (
            "<xml><presets><preset><name>A &amp; B</name><version>1.0.1005</version>"
            "<protected>false</protected><data><lowCut>1.5</lowCut></data></preset></presets></xml>");
    return 0;
}

// Writes the small valid files that seed the fuzzers' corpora:
//   fuzz_seeds WAV_DIR AIF_DIR PRESETS_DIR FLAC_DIR OGG_DIR WAV64_DIR
#include "presets/PresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <bit>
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

void writeAudioSeeds (juce::AudioFormat& format, const juce::File& folder, const juce::String& extension,
                      int bits = 16, int highBits = 24)
{
    folder.createDirectory();
    writeSeed (format, folder.getChildFile ("mono" + extension), 1, 64, bits);
    writeSeed (format, folder.getChildFile ("stereo" + extension), 2, 100, highBits);
    writeSeed (format, folder.getChildFile ("empty" + extension), 2, 0, bits);
}

void writeLittleEndian (juce::MemoryOutputStream& out, juce::uint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

/** A WAVE file of 64-bit float samples (no JUCE writer makes one): with the
    plain float format tag, or the extensible format, or as RF64. */
void writeFloat64Wav (const juce::File& file, int channels, int samples, const juce::String& kind)
{
    const auto audio = tone (channels, samples);
    const auto dataBytes = (juce::uint64) channels * (juce::uint64) samples * 8;
    const bool extensible = kind == "extensible";
    const bool rf64 = kind == "rf64";
    const juce::uint64 formatBytes = extensible ? 40 : 16;

    juce::MemoryOutputStream out;
    out.write (rf64 ? "RF64" : "RIFF", 4);
    writeLittleEndian (out, rf64 ? 0xffffffffu : 4 + 8 + formatBytes + 8 + dataBytes, 4);
    out.write ("WAVE", 4);
    if (rf64)
    {
        out.write ("ds64", 4);
        writeLittleEndian (out, 28, 4);
        writeLittleEndian (out, 4 + 36 + 8 + formatBytes + 8 + dataBytes, 8);
        writeLittleEndian (out, dataBytes, 8);
        writeLittleEndian (out, (juce::uint64) samples, 8);
        writeLittleEndian (out, 0, 4);
    }
    out.write ("fmt ", 4);
    writeLittleEndian (out, formatBytes, 4);
    writeLittleEndian (out, extensible ? 0xfffe : 3, 2);
    writeLittleEndian (out, (juce::uint64) channels, 2);
    writeLittleEndian (out, 44100, 4);
    writeLittleEndian (out, 44100 * 8 * (juce::uint64) channels, 4);
    writeLittleEndian (out, 8 * (juce::uint64) channels, 2);
    writeLittleEndian (out, 64, 2);
    if (extensible)
    {
        writeLittleEndian (out, 22, 2);
        writeLittleEndian (out, 64, 2);
        writeLittleEndian (out, 3, 4);
        const juce::uint8 floatGuid[16]{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        out.write (floatGuid, sizeof (floatGuid));
    }
    out.write ("data", 4);
    writeLittleEndian (out, rf64 ? 0xffffffffu : dataBytes, 4);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            writeLittleEndian (out, std::bit_cast<juce::uint64> ((double) audio.getSample (ch, i) * 0.999),
                               8);

    file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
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
    writeFloat64Wav (wav64.getChildFile ("mono.wav"), 1, 64, "plain");
    writeFloat64Wav (wav64.getChildFile ("stereo.wav"), 2, 100, "extensible");
    writeFloat64Wav (wav64.getChildFile ("rf64.wav"), 2, 50, "rf64");

    const juce::File presets (argv[3]);
    presets.createDirectory();
    presets.getChildFile ("factory.xml").replaceWithText (tarnwell::PresetLibrary::factoryPresetsXml);
    presets.getChildFile ("user.xml")
        .replaceWithText (
            "<xml><presets><preset><name>A &amp; B</name><version>1.0.1005</version>"
            "<protected>false</protected><data><lowCut>1.5</lowCut></data></preset></presets></xml>");
    return 0;
}

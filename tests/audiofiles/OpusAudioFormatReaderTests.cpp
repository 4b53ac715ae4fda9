// Opus files made at test time by FFmpeg's command line (through libopus),
// read through the loader and compared with what that command line decodes,
// which is FFmpeg's own Opus decoder: the samples differ a little, the length
// and the timing do not. Damaged files give a message or what can be read.

#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/OpusAudioFormat.h"
#include "engine/ProcessorFixture.h"
#include "support/CommandLineTools.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace tarnwell
{
namespace
{
    class OpusReading : public ::testing::Test
    {
    protected:
        juce::File file (const juce::String& name) const { return folder.file (name); }

        /** Two sweeps, one a channel, whose sharp autocorrelation shows any misalignment. */
        juce::File makeSource (int rate, int channels)
        {
            const auto source =
                file ("source-" + juce::String (rate) + "-" + juce::String (channels) + ".wav");
            if (!source.existsAsFile())
                test::runTool ({"sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b",
                                "16", source.getFullPathName(), "synth", "1", "sine", "110-3000", "sine",
                                "165-2500", "gain", "-6"});
            return source;
        }

        /** Pages of 20 ms, as Opus's own encoder writes them (FFmpeg's are a second long). */
        juce::File encode (const juce::File& source, const juce::String& bitrate, const juce::String& name)
        {
            const auto encoded = file (name);
            test::runTool ({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.getFullPathName(), "-c:a",
                            "libopus", "-b:a", bitrate, "-page_duration", "20000",
                            encoded.getFullPathName()});
            return encoded;
        }

        test::TemporaryFolder folder;
    };

    juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
        return audio;
    }

    double residualDb (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<float>& reference)
    {
        double signal = 0.0;
        double error = 0.0;
        for (int ch = 0; ch < reference.getNumChannels(); ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
            {
                const double s = reference.getSample (ch, i);
                const double d = decoded.getSample (ch, i) - s;
                signal += s * s;
                error += d * d;
            }
        return 10.0 * std::log10 (signal / std::max (error, 1e-30));
    }
} // namespace

TEST_F (OpusReading, ReadsAtFfmpegsLengthInTimeAndCloseToItsSamples)
{
    const struct
    {
        const char* name;
        int sourceRate;
        int channels;
        const char* bitrate;
    } rows[] = {
        {"64 kbit/s mono from 48 kHz", 48000, 1, "64k"},
        {"160 kbit/s stereo from 48 kHz", 48000, 2, "160k"},
        {"96 kbit/s stereo from 44.1 kHz", 44100, 2, "96k"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto encoded = encode (makeSource (row.sourceRate, row.channels), row.bitrate, "encoded.opus");
        const auto reference = test::decodeWithFfmpeg (encoded, file ("reference.raw"));
        ASSERT_GT (reference.getNumSamples(), 0);

        const auto reader = AudioFileLoader::openReader (encoded);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "Opus file");
        EXPECT_EQ (reader->sampleRate, 48000.0);
        ASSERT_EQ ((int) reader->numChannels, row.channels);
        ASSERT_EQ (reader->lengthInSamples, reference.getNumSamples()) << "FFmpeg's length";
        EXPECT_EQ (reader->lengthInSamples, 48000)
            << "the source's length at 48 kHz: pre-skip and end trimmed";

        const auto decoded = readWhole (*reader);
        const auto residual = residualDb (decoded, reference);
        EXPECT_GE (residual, 40.0) << "close to FFmpeg's own decoder";
        const auto lag = test::peakCorrelationLag (reference.getReadPointer (0), decoded.getReadPointer (0),
                                                   reference.getNumSamples(), 2400);
        EXPECT_EQ (lag, 0) << "in time with FFmpeg's decoding";
        std::cout << "[ reading  ] opus " << row.name << ": length " << reader->lengthInSamples << ", "
                  << residual << " dB from FFmpeg's decoding, lag " << lag << std::endl;
    }
}

TEST_F (OpusReading, DamagedFilesAreRefusedWithAMessageOrReadAsFarAsTheyHoldAudio)
{
    const auto song = encode (makeSource (48000, 2), "128k", "song.opus");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (song.loadFileAsData (bytes));

    const auto overwritten = [] (juce::MemoryBlock block, size_t from, size_t count)
    {
        juce::Random random (7);
        for (auto i = from; i < std::min (from + count, block.getSize()); ++i)
            block[i] = (char) random.nextInt (256);
        return block;
    };
    const auto cut = [] (const juce::MemoryBlock& block, double share)
    { return juce::MemoryBlock (block.getData(), (size_t) ((double) block.getSize() * share)); };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        int minFrames; ///< 0: refused
        int maxFrames;
    } cases[] = {
        {"cut in half", cut (bytes, 0.5), 12000, 36000},
        {"cut inside the headers", juce::MemoryBlock (bytes.getData(), 40), 0, 0},
        {"noise over the middle", overwritten (bytes, bytes.getSize() / 2 - 1000, 2000), 24000, 48000},
        {"noise over the headers", overwritten (bytes, 0, 200), 0, 0},
        {"noise alone", overwritten (juce::MemoryBlock (3000, true), 0, 3000), 0, 0},
    };

    test::ProcessorFixture fixture;
    fixture.loadSignal (0.2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto damaged = file ("damaged.opus");
        ASSERT_TRUE (damaged.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        auto& processor = fixture.processor;
        processor.loadFile (damaged);
        EXPECT_EQ (processor.lastLoadSucceeded(), c.minFrames > 0);
        fixture.loadReference (damaged);
        if (c.minFrames == 0)
        {
            EXPECT_EQ (processor.getReferenceError(),
                       "This reference could not be read as audio:\n" + damaged.getFullPathName());
            continue;
        }
        EXPECT_TRUE (processor.getReferenceError().isEmpty());
        EXPECT_GE (processor.numSamples.load(), c.minFrames);
        EXPECT_LE (processor.numSamples.load(), c.maxFrames);
    }
}

} // namespace tarnwell

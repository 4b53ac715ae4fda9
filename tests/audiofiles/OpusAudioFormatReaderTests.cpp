// Opus files made at test time by FFmpeg's command line (through libopus),
// read through the loader and compared with what that command line decodes,
// which is FFmpeg's own Opus decoder: the samples differ a little, the length
// and the timing do not. Damaged files give a message or what can be read.

#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/AudioFileTypes.h"
#include "audiofiles/OpusAudioFormat.h"
#include "audiofiles/PlausibleLengthAudioFormat.h"
#include "engine/ProcessorFixture.h"
#include "support/CommandLineTools.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

namespace tarnwell
{
namespace
{
    // Each test gets its own fixture and so its own temporary folder. Every file a test makes
    // lives there, and a name used twice within one test is overwritten.
    class OpusReading : public ::testing::Test
    {
    protected:
        juce::File file (const juce::String& name) const { return folder.file (name); }

        /** Two sweeps, one a channel, whose sharp autocorrelation shows any misalignment. */
        juce::File makeSource (int rate, int channels)
        {
            // The name carries both rate and channel count, so the existence check reuses a source
            // only when both match. The sox command makes one second of 16-bit audio at that rate,
            // 6 dB down.
            const auto source =
                file ("source-" + juce::String (rate) + "-" + juce::String (channels) + ".wav");
            if (!source.existsAsFile())
                test::runTool ({"sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b",
                                "16", source.getFullPathName(), "synth", "1", "sine", "110-3000", "sine",
                                "165-2500", "gain", "-6"});
            return source;
        }

        /** Pages of 20 ms, as Opus's own encoder writes them (FFmpeg's are a second
            long), and the same bytes every time: FFmpeg otherwise draws the Ogg
            serial number at random, and what a damaged file reads as would
            change with it. */
        juce::File encode (const juce::File& source, const juce::String& bitrate, const juce::String& name)
        {
            const auto encoded = file (name);
            // -y lets FFmpeg replace an earlier file of the same name without asking, and -nostdin
            // keeps it from reading the terminal while the test runs.
            test::runTool ({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.getFullPathName(), "-c:a",
                            "libopus", "-b:a", bitrate, "-page_duration", "20000", "-fflags", "+bitexact",
                            "-flags:a", "+bitexact", encoded.getFullPathName()});
            return encoded;
        }

        test::TemporaryFolder folder;
    };

    // Sizes the buffer to the reader's channel count and full length, then reads everything from
    // frame 0 in one call. A failed read is recorded as a test failure, but the buffer is still
    // returned.
    juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
        return audio;
    }

    // Signal-to-error ratio of decoded against reference, in dB, summed over every sample of every
    // channel of reference; decoded must therefore have at least that many channels and frames.
    // The error is held above 1e-30, so identical buffers with a signal energy of 1 give
    // 10·log10(1/1e-30) = 300 dB rather than infinity.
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

    /** Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, unreflected, from zero. */
    juce::uint32 oggChecksum (const juce::uint8* bytes, size_t size)
    {
        juce::uint32 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            // Each byte enters at the top of the register and leaves most significant bit first,
            // one shift per bit.
            crc ^= (juce::uint32) bytes[i] << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        return crc;
    }

    /** bytes with the last page's granule position set to granule, its checksum mended. */
    juce::MemoryBlock withLastGranule (juce::MemoryBlock bytes, juce::uint64 granule)
    {
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        size_t last = 0;
        // Walks the file page by page. A page is 27 header bytes, then as many lacing bytes as
        // byte 26 says, then a body as long as their sum: lacing 255, 255, 10 gives 27 + 3 + 520 =
        // 550 bytes. The walk ends at the first offset without "OggS" or with fewer than 27 bytes
        // left, and last keeps the start of the final page seen.
        for (size_t at = 0; at + 27 <= bytes.getSize();)
        {
            if (std::memcmp (data + at, "OggS", 4) != 0)
                break;
            last = at;
            size_t length = 27 + data[at + 26];
            for (int segment = 0; segment < data[at + 26]; ++segment)
                length += data[at + 27 + segment];
            at += length;
        }
        auto* page = data + last;
        size_t length = 27 + page[26];
        for (int segment = 0; segment < page[26]; ++segment)
            length += page[27 + segment];

        // Bytes 6 to 13 of an Ogg page hold its granule position, least significant byte first.
        for (int i = 0; i < 8; ++i)
            page[6 + i] = (juce::uint8) (granule >> (8 * i));
        // Ogg computes the checksum over the whole page with its own field, bytes 22 to 25, set to
        // zero, and stores it there least significant byte first. Left stale, the checksum would
        // make a checking reader reject the page.
        std::fill_n (page + 22, 4, (juce::uint8) 0);
        const auto crc = oggChecksum (page, length);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = (juce::uint8) (crc >> (8 * i));
        // bytes was taken by value, so the caller's block is untouched and each call starts from
        // the unchanged file.
        return bytes;
    }
} // namespace

// The Opus stream is at 48 kHz whatever the source's rate, so every row, the 44.1 kHz one
// included, expects one second to read as 48000 frames at 48000 Hz.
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
        // Every row writes the same two file names, so each row's encoding and reference replace
        // the previous row's.
        const auto encoded = encode (makeSource (row.sourceRate, row.channels), row.bitrate, "encoded.opus");
        const auto reference = test::decodeWithFfmpeg (encoded, file ("reference.raw"));
        ASSERT_GT (reference.getNumSamples(), 0);

        const auto reader = AudioFileLoader::openReader (encoded);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "Opus file");
        EXPECT_EQ (reader->sampleRate, 48000.0);
        ASSERT_EQ ((int) reader->numChannels, row.channels);
        // Asserted rather than expected because residualDb and the lag search read decoded up to
        // reference's length and channel count.
        ASSERT_EQ (reader->lengthInSamples, reference.getNumSamples()) << "FFmpeg's length";
        EXPECT_EQ (reader->lengthInSamples, 48000)
            << "the source's length at 48 kHz: pre-skip and end trimmed";

        const auto decoded = readWhole (*reader);
        const auto residual = residualDb (decoded, reference);
        EXPECT_GE (residual, 40.0) << "close to FFmpeg's own decoder";
        // Searches for the best alignment within 2400 frames, 50 ms at 48 kHz, on the first
        // channel only. A reader that kept the pre-skip or dropped extra frames would peak away
        // from 0.
        const auto lag = test::peakCorrelationLag (reference.getReadPointer (0), decoded.getReadPointer (0),
                                                   reference.getNumSamples(), 2400);
        EXPECT_EQ (lag, 0) << "in time with FFmpeg's decoding";
        std::cout << "[ reading  ] opus " << row.name << ": length " << reader->lengthInSamples << ", "
                  << residual << " dB from FFmpeg's decoding, lag " << lag << std::endl;
    }
}

TEST_F (OpusReading, TheLengthGuardBelievesAFinalGranuleAtItsBoundAndRefusesOneFrameMore)
{
    const auto song = encode (makeSource (48000, 1), "64k", "song.opus");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (song.loadFileAsData (bytes));
    // For a file of N bytes the bound is (N + 1) × maxFramesPerByte; a 10000-byte file allows
    // 10001 × maxFramesPerByte. The first claim sits exactly on the bound and the second is one
    // frame past it.
    const auto bound = (juce::uint64) ((juce::int64) bytes.getSize() + 1) *
                       (juce::uint64) PlausibleLengthAudioFormat::maxFramesPerByte;
    // The identification header: "OpusHead", version, channels, then the pre-skip.
    const auto* begin = static_cast<const char*> (bytes.getData());
    const std::string_view magic ("OpusHead");
    const auto* head = std::search (begin, begin + bytes.getSize(), magic.begin(), magic.end());
    // The pre-skip is the two bytes at offsets 10 and 11 from the magic, so head + 12 must still
    // lie inside the file. If the magic is absent, search returns the end and this check fails as
    // well.
    ASSERT_LT (head + 12, begin + bytes.getSize());
    // Opus granule positions count the pre-skip frames too, so the final granule written below is
    // claimed + preSkip for the reader to report claimed frames.
    const auto preSkip = (juce::uint64) juce::ByteOrder::littleEndianShort (head + 10);

    juce::AudioFormatManager formats;
    AudioFileTypes::registerFormats (formats);
    auto* format = formats.findFormatForFileExtension (".opus");
    ASSERT_NE (format, nullptr);

    for (const auto& [claimed, believed] : {std::pair{bound, true}, std::pair{bound + 1, false}})
    {
        SCOPED_TRACE (juce::String ((juce::int64) claimed) + " frames claimed in " +
                      juce::String (bytes.getSize()) + " bytes");
        const auto lying = withLastGranule (bytes, claimed + preSkip);
        // The stream keeps its own copy of lying. Passing true makes createReaderFor delete the
        // stream when it cannot open it, so a refused claim frees it too, while an accepted reader
        // owns it.
        const std::unique_ptr<juce::AudioFormatReader> reader (
            format->createReaderFor (new juce::MemoryInputStream (lying, true), true));
        EXPECT_EQ (reader != nullptr, believed);
        if (reader != nullptr)
        {
            EXPECT_EQ ((juce::uint64) reader->lengthInSamples, claimed);
        }
    }
}

TEST_F (OpusReading, DamagedFilesAreRefusedWithAMessageOrReadAsFarAsTheyHoldAudio)
{
    // One second of stereo at 48 kHz, 48000 frames when whole, which the frame bounds below are
    // measured against.
    const auto song = encode (makeSource (48000, 2), "128k", "song.opus");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (song.loadFileAsData (bytes));

    // Fills count bytes starting at from with noise from a fixed seed, so every run damages the
    // same bytes the same way. The range is clipped at the block's end.
    const auto overwritten = [] (juce::MemoryBlock block, size_t from, size_t count)
    {
        juce::Random random (7);
        for (auto i = from; i < std::min (from + count, block.getSize()); ++i)
            block[i] = (char) random.nextInt (256);
        return block;
    };
    // Keeps the first share of the bytes; 0.5 of a 20000-byte file keeps 10000.
    const auto cut = [] (const juce::MemoryBlock& block, double share)
    { return juce::MemoryBlock (block.getData(), (size_t) ((double) block.getSize() * share)); };

    // Headers cut or overwritten, and noise alone, must be refused. A file cut in half or noisy in
    // the middle must still load with a length inside its bounds; half the file, for instance,
    // must give 12000 to 36000 of the 48000 frames.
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
        // Every case is written to the same name, so the path in the expected message stays the
        // same and each case replaces the last.
        const auto damaged = file ("damaged.opus");
        ASSERT_TRUE (damaged.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        auto& processor = fixture.processor;
        // The same bytes go through two paths, as the file to process and as a reference, and both
        // must agree on whether the file is refused.
        processor.loadFile (damaged);
        EXPECT_EQ (processor.lastLoadSucceeded(), c.minFrames > 0);
        fixture.loadReference (damaged);
        if (c.minFrames == 0)
        {
            // A refused reference must give this first line followed by its full path, and the
            // loop then moves on without checking any length.
            EXPECT_EQ (processor.getReferenceError(),
                       "This reference could not be read as audio:\n" + damaged.getFullPathName());
            continue;
        }
        EXPECT_TRUE (processor.getReferenceError().isEmpty());
        // The length checked is the one loadFile left in the processor, not anything reported by
        // the reference path.
        EXPECT_GE (processor.numSamples.load(), c.minFrames);
        EXPECT_LE (processor.numSamples.load(), c.maxFrames);
    }
}

} // namespace tarnwell

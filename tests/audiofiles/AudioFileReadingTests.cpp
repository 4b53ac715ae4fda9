// Audio files of every accepted type, made at test time by Debian's command-line
// encoders and read through the load job, compared with a decoding that does
// not come from our code: sox for PCM, flac -d, oggdec, and mpg123 (gapless).

#include "audiofiles/AudioFileTypes.h"
#include "audiofiles/Mpg123AudioFormat.h"
#include "audiofiles/PlausibleLengthAudioFormat.h"
#include "engine/Processor.h"
#include "support/CommandLineTools.h"
#include "support/DiagnosticCapture.h"
#include "support/Float64Wav.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <bit>
#include <cmath>
#include <iostream>

namespace tarnwell
{
namespace
{
    using test::float64Wav;
    using test::WavHeader;

    // These three values select the branch of the main test's switch. exact casts each reference
    // sample to float and compares it. rounded and mp3 both allow a difference of at most 1/32768.
    // mp3 adds the length, timing and residual checks when the file has an encoder header.
    enum class Comparison
    {
        exact,   ///< every sample equals the reference decoding, rounded to float
        rounded, ///< within half a step of the reference's 16-bit samples
        mp3      ///< gapless length, in time with the source, close to the reference
    };

    // One generated file. Its sweep source is made at rate, channels and sourceBits, then encoded
    // with encoderOptions added to the tool's command. extension picks the encoder tool, the
    // independent decoder, and how the arguments are ordered.
    struct Row
    {
        const char* name;
        const char* extension;
        int rate;
        int channels;
        int sourceBits;
        // May hold the "@PICTURE@" placeholder, which encode replaces with the path of a generated
        // image.
        juce::StringArray encoderOptions;
        Comparison comparison;
        bool encoderHeader = true;  ///< MP3: whether a LAME header states delay and padding
        double minResidualDb = 0.0; ///< MP3: how far below the source the coding error must lie
    };

    // The rows cover each container the loader reads here, including MP3 at MPEG-1, 2 and 2.5
    // rates. The 64-bit float rows take a 24-bit source. lame's "-t" in the last row leaves out
    // the header, which is why that row sets encoderHeader to false.
    const Row rows[] = {
        {"wav 16-bit 44.1 kHz stereo", "wav", 44100, 2, 16, {"-b", "16"}, Comparison::exact},
        {"wav 24-bit 96 kHz mono", "wav", 96000, 1, 24, {"-b", "24"}, Comparison::exact},
        {"wav 64-bit float 44.1 kHz stereo",
         "wav",
         44100,
         2,
         24,
         {"-e", "floating-point", "-b", "64"},
         Comparison::exact},
        {"wav 64-bit float 48 kHz 6 channels",
         "wav",
         48000,
         6,
         24,
         {"-e", "floating-point", "-b", "64"},
         Comparison::exact},
        {"aiff 24-bit 48 kHz stereo", "aiff", 48000, 2, 24, {"-b", "24"}, Comparison::exact},
        {"flac 16-bit 44.1 kHz stereo", "flac", 44100, 2, 16, {"--compression-level-5"}, Comparison::exact},
        {"flac 24-bit 96 kHz mono", "flac", 96000, 1, 24, {"--compression-level-8"}, Comparison::exact},
        {"ogg q5 44.1 kHz stereo", "ogg", 44100, 2, 16, {"-q", "5"}, Comparison::rounded},
        {"ogg q2 22.05 kHz mono", "ogg", 22050, 1, 16, {"-q", "2"}, Comparison::rounded},
        {"mp3 MPEG-1 CBR 192 44.1 kHz stereo, ID3v1+v2 with picture",
         "mp3",
         44100,
         2,
         16,
         {"-b", "192", "--add-id3v2", "--tt", "Title", "--ta", "Artist", "--ti", "@PICTURE@"},
         Comparison::mp3,
         true,
         30.0},
        {"mp3 MPEG-1 VBR V2 44.1 kHz stereo", "mp3", 44100, 2, 16, {"-V", "2"}, Comparison::mp3},
        {"mp3 MPEG-1 CBR 320 48 kHz joint stereo",
         "mp3",
         48000,
         2,
         16,
         {"-b", "320", "-m", "j"},
         Comparison::mp3},
        {"mp3 MPEG-1 CBR 96 32 kHz mono", "mp3", 32000, 1, 16, {"-b", "96"}, Comparison::mp3},
        {"mp3 MPEG-2 VBR V4 22.05 kHz mono", "mp3", 22050, 1, 16, {"-V", "4"}, Comparison::mp3},
        {"mp3 MPEG-2 CBR 64 24 kHz stereo", "mp3", 24000, 2, 16, {"-b", "64"}, Comparison::mp3},
        {"mp3 MPEG-2.5 CBR 32 8 kHz mono", "mp3", 8000, 1, 16, {"-b", "32"}, Comparison::mp3},
        {"mp3 MPEG-2.5 VBR V5 11.025 kHz mono", "mp3", 11025, 1, 16, {"-V", "5"}, Comparison::mp3},
        {"mp3 MPEG-1 CBR 128 44.1 kHz stereo, no encoder header",
         "mp3",
         44100,
         2,
         16,
         {"-b", "128", "-t"},
         Comparison::mp3,
         false},
    };

    // All files are built in one temporary folder that lives as long as the test. Rows reuse the
    // names "encoded.*" and "decoded.wav", so encode and decodeIndependently delete the old file
    // before running the tool, and a failed run leaves no stale file from an earlier row.
    class AudioFileReading : public ::testing::Test
    {
    protected:
        juce::File file (const juce::String& name) const { return folder.file (name); }

        /** One second of two sweeps (channels alternate between them), whose sharp
            autocorrelation makes any misalignment show. */
        std::optional<juce::File> makeSource (const Row& row)
        {
            const auto bits = row.sourceBits;
            // The name carries rate, channels and bits, so rows that share all three reuse one
            // source. The existsAsFile check below skips running sox again.
            const auto source = file ("source-" + juce::String (row.rate) + "-" +
                                      juce::String (row.channels) + "-" + juce::String (bits) + ".wav");
            // With "-n" as a null input, sox's synth writes one second of two sine sweeps, 110 to
            // 3000 Hz and 165 to 2500 Hz, at 6 dB below full scale. A failed run yields nullopt,
            // which the test asserts against.
            if (!source.existsAsFile() &&
                !test::runTool ({"sox", "-n", "-r", juce::String (row.rate), "-c",
                                 juce::String (row.channels), "-b", juce::String (bits),
                                 source.getFullPathName(), "synth", "1", "sine", "110-3000", "sine",
                                 "165-2500", "gain", "-6"})
                     .has_value())
                return std::nullopt;
            return source;
        }

        // The 16 by 16 red PNG that the ID3v2 row embeds as its picture. ImageMagick's convert
        // makes it once per folder, and whether that run succeeded is not checked here.
        juce::File picture()
        {
            const auto png = file ("cover.png");
            if (!png.existsAsFile())
                test::runTool ({"convert", "-size", "16x16", "xc:red", png.getFullPathName()});
            return png;
        }

        /** Encodes source into the row's format with its encoder's own tool. */
        std::optional<juce::File> encode (const Row& row, const juce::File& source)
        {
            const auto encoded = file ("encoded." + juce::String (row.extension));
            encoded.deleteFile();
            // Works on a copy, so the row's own options keep the placeholder.
            auto options = row.encoderOptions;
            if (const auto slot = options.indexOf ("@PICTURE@"); slot >= 0)
                options.set (slot, picture().getFullPathName());

            // Each tool orders its arguments differently. sox takes the input, then the options,
            // then the output. flac and oggenc take "-o output" before the options, with the input
            // last. lame takes the options, then the input and the output.
            juce::StringArray command;
            const juce::String extension (row.extension);
            if (extension == "wav" || extension == "aiff")
                command = juce::StringArray{"sox", source.getFullPathName()};
            else if (extension == "flac")
                command = juce::StringArray{"flac", "--silent", "-o", encoded.getFullPathName()};
            else if (extension == "ogg")
                command = juce::StringArray{"oggenc", "--quiet", "-o", encoded.getFullPathName()};
            else
                command = juce::StringArray{"lame", "--quiet"};
            command.addArray (options);

            if (extension == "wav" || extension == "aiff")
                command.add (encoded.getFullPathName());
            else if (extension == "mp3")
                command.addArray ({source.getFullPathName(), encoded.getFullPathName()});
            else
                command.add (source.getFullPathName());

            if (!test::runTool (command).has_value())
                return std::nullopt;
            return encoded;
        }

        /** The file decoded by a tool of its own format's project, as a WAV file. */
        std::optional<juce::File> decodeIndependently (const Row& row, const juce::File& encoded)
        {
            const auto decoded = file ("decoded.wav");
            decoded.deleteFile();
            const juce::String extension (row.extension);
            // WAV and AIFF need no second decoder: the encoded file itself is the reference, and
            // sox reads it like any other.
            if (extension == "wav" || extension == "aiff")
                return encoded;

            juce::StringArray command;
            // Each decoder writes a WAV that sox then reads. mpg123 drops the encoder's delay and
            // padding, so its length is the gapless one.
            if (extension == "flac")
                command = {
                    "flac", "--silent", "-d", "-o", decoded.getFullPathName(), encoded.getFullPathName()};
            else if (extension == "ogg")
                command = {"oggdec", "--quiet", "-o", decoded.getFullPathName(), encoded.getFullPathName()};
            else
                command = {"mpg123", "-q", "-w", decoded.getFullPathName(), encoded.getFullPathName()};

            if (!test::runTool (command).has_value())
                return std::nullopt;
            return decoded;
        }

        test::TemporaryFolder folder;
    };

    // How far the coding error lies below the source, in dB: 10·log10 of the summed squared source
    // over the summed squared difference, across all channels. An error at one thousandth of the
    // signal's energy gives 30 dB. error is floored at 1e-30, so identical buffers give a large
    // finite figure instead of a division by zero.
    double residualDb (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<double>& source)
    {
        double signal = 0.0;
        double error = 0.0;
        // The loop walks the source's shape, so decoded must have at least as many channels and
        // samples. The caller asserts equal lengths first.
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
            {
                const auto s = source.getSample (ch, i);
                signal += s * s;
                error += (decoded.getSample (ch, i) - s) * (decoded.getSample (ch, i) - s);
            }
        return 10.0 * std::log10 (signal / std::max (error, 1e-30));
    }

    // The largest absolute difference between any two matching samples. It walks the reference's
    // shape, which the caller has already asserted to match the loaded buffer's channels and
    // length.
    double maxDifference (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<double>& reference)
    {
        double worst = 0.0;
        for (int ch = 0; ch < reference.getNumChannels(); ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (decoded.getSample (ch, i) - reference.getSample (ch, i)));
        return worst;
    }

    // Casts each double to float, the same rounding the loader's float buffer applies, and gives
    // the correlation search the float pointers it takes.
    juce::AudioBuffer<float> toFloat (const juce::AudioBuffer<double>& samples)
    {
        juce::AudioBuffer<float> result (samples.getNumChannels(), samples.getNumSamples());
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                result.setSample (ch, i, (float) samples.getSample (ch, i));
        return result;
    }
} // namespace

// For each row: make the source, encode it, decode it independently, load the encoded file through
// Processor, then compare by the row's Comparison.
TEST_F (AudioFileReading, GeneratedFilesOfEveryTypeMatchAnIndependentDecoder)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto source = makeSource (row);
        ASSERT_TRUE (source.has_value());
        const auto encoded = encode (row, *source);
        ASSERT_TRUE (encoded.has_value());
        const auto referenceFile = decodeIndependently (row, *encoded);
        ASSERT_TRUE (referenceFile.has_value());
        // Both the reference and the original are read by sox, so neither depends on the loader
        // under test.
        const auto reference = test::decodeWithSox (*referenceFile, file ("reference.raw"));
        const auto original = test::decodeWithSox (*source, file ("source.raw"));
        ASSERT_GT (reference.getNumSamples(), 0);

        Processor processor;
        // Collects the diagnostics written during the load, so the line reporting the length can
        // be checked.
        test::DiagnosticCapture log;
        processor.loadFile (*encoded);
        ASSERT_TRUE (processor.lastLoadSucceeded());
        const auto loaded = processor.getSourceBuffer();

        ASSERT_EQ (loaded->getNumChannels(), row.channels);
        ASSERT_EQ (processor.sampleRate.load(), (double) row.rate);
        // The loaded length must match the independent decoder's, so for MP3 the loader must drop
        // the same delay and padding that mpg123 drops.
        ASSERT_EQ (loaded->getNumSamples(), reference.getNumSamples())
            << "the length the independent decoder gives";
        EXPECT_TRUE (log.contains (std::to_string (loaded->getNumSamples())))
            << "the diagnostic line reports the true length";

        const auto difference = maxDifference (*loaded, reference);
        // Multiplying by 32768 gives the difference in 16-bit steps, so 1/32768 prints as 1.000
        // LSB16.
        juce::String figures = "length " + juce::String (loaded->getNumSamples()) + " (source " +
                               juce::String (original.getNumSamples()) + "), max difference from reference " +
                               juce::String (difference * 32768.0, 3) + " LSB16";

        switch (row.comparison)
        {
            case Comparison::exact:
                // ASSERT_EQ stops at the first mismatch, so a bad row reports one sample instead
                // of every sample.
                for (int ch = 0; ch < row.channels; ++ch)
                    for (int i = 0; i < reference.getNumSamples(); ++i)
                        ASSERT_EQ (loaded->getSample (ch, i), (float) reference.getSample (ch, i))
                            << "channel " << ch << " sample " << i;
                break;

            case Comparison::rounded:
                EXPECT_LE (difference, 1.0 / 32768.0);
                break;

            case Comparison::mp3:
                // The tool writes libmpg123's samples rounded (and clipped) to 16 bits.
                EXPECT_LE (difference, 1.0 / 32768.0);
                // Only the LAME header tells a decoder the delay and padding. Without it, the
                // length, timing and residual checks are skipped, and the row is judged against
                // the reference alone.
                if (row.encoderHeader)
                {
                    // The source lasts one second, so the loaded length must be exactly row.rate
                    // frames; for example, 22050 for the 22.05 kHz MPEG-2 row.
                    ASSERT_EQ (loaded->getNumSamples(), original.getNumSamples())
                        << "encoder delay and padding are removed";
                    // Searches lags up to 2400 frames on the first channel. The sweeps' sharp
                    // autocorrelation puts the peak at 0 only when the decoded audio lines up
                    // sample for sample with the source.
                    const auto lag =
                        test::peakCorrelationLag (toFloat (original).getReadPointer (0),
                                                  loaded->getReadPointer (0), loaded->getNumSamples(), 2400);
                    EXPECT_EQ (lag, 0) << "in time with the source";
                    const auto residual = residualDb (*loaded, original);
                    // Only the row with tags and a picture sets a bound, 30 dB. The others print
                    // their residual without checking it.
                    if (row.minResidualDb > 0.0)
                    {
                        EXPECT_GE (residual, row.minResidualDb);
                    }
                    figures += ", lag " + juce::String (lag) + ", residual " + juce::String (residual, 1) +
                               " dB below the source";
                }
                break;
        }
        // Prints the figures for each row that got this far, so the log shows each format's length
        // and margins.
        std::cout << "[ reading  ] " << row.name << ": " << figures << std::endl;
    }
}

// Three header forms of a 64-bit float stereo WAV at 88200 Hz. The 12 values make 6 frames: value
// i lands on channel i % 2 at frame i / 2. For example, value 5 (-1.0) goes to channel 1, frame 2.
// 1.5 shows that nothing is clipped to ±1, and 1e-300 must come out as the 0 that a cast to float
// gives.
TEST_F (AudioFileReading, Float64WavRoundsEachSampleToTheNearestFloat)
{
    // Values a float cannot hold, and ones at its edges: each must come out as
    // the nearest float, which is what a cast from double gives.
    const std::vector<double> values{
        0.1,    -0.1,        1.0 / 3.0,    -2.0 / 3.0, 0.999999999999,    -1.0, 1.5,
        1e-300, 0.5 + 1e-12, -0.25 - 1e-9, 0.0,        0.7071067811865476};

    for (const auto header : {WavHeader::ieeeFloat, WavHeader::extensible, WavHeader::rf64})
    {
        SCOPED_TRACE ((int) header);
        const auto wav = file ("double.wav");
        // float64Wav builds the file's bytes in memory with the chosen header form.
        const auto content = float64Wav (values, 2, 88200, header);
        wav.replaceWithData (content.getData(), content.getSize());

        Processor processor;
        processor.loadFile (wav);
        ASSERT_TRUE (processor.lastLoadSucceeded());
        const auto loaded = processor.getSourceBuffer();
        ASSERT_EQ (loaded->getNumChannels(), 2);
        ASSERT_EQ (loaded->getNumSamples(), (int) values.size() / 2);
        EXPECT_EQ (processor.sampleRate.load(), 88200.0);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (loaded->getSample ((int) i % 2, (int) i / 2), (float) values[i]) << "value " << i;
    }
}

TEST_F (AudioFileReading, CutOffFloat64WavLoadsTheFramesItHolds)
{
    std::vector<double> values (2 * 1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin (0.01 * (double) i);
    const auto content = float64Wav (values, 2, 44100, WavHeader::ieeeFloat);

    const auto wav = file ("cut.wav");
    // A stereo frame of doubles takes 16 bytes. The cut removes 300 frames and 5 bytes of one
    // more, leaving 699 whole frames and part of a 700th.
    wav.replaceWithData (content.getData(), content.getSize() - 16 * 300 - 5);

    Processor processor;
    processor.loadFile (wav);
    ASSERT_TRUE (processor.lastLoadSucceeded());
    const auto loaded = processor.getSourceBuffer();
    // The header still claims 1000 frames. The load must go by the bytes present, giving fewer
    // than the claim but at least the 699 whole frames.
    ASSERT_LT (loaded->getNumSamples(), 1000);
    EXPECT_GE (loaded->getNumSamples(), 699);
    // Channel 1 is the second sample of each frame, so reading across a wrong frame boundary would
    // show up here.
    for (int i = 0; i < 699; ++i)
        ASSERT_EQ (loaded->getSample (1, i), (float) values[(std::size_t) (2 * i + 1)]) << i;
}

TEST_F (AudioFileReading, Mp3ReadInPiecesOrFromAnywhereMatchesOneWholeRead)
{
    // A one-second VBR file that is not among the rows. Its empty name is unused, since only the
    // format fields matter here.
    const Row row{"", "mp3", 44100, 2, 16, {"-V", "3"}, Comparison::mp3};
    const auto source = makeSource (row);
    ASSERT_TRUE (source.has_value());
    const auto encoded = encode (row, *source);
    ASSERT_TRUE (encoded.has_value());

    juce::AudioFormatManager formats;
    // Registers the same formats the loader uses, so the reader made here is the MP3 one, as its
    // format name confirms.
    AudioFileTypes::registerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (*encoded));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "MP3 file");
    const auto length = (int) reader->lengthInSamples;
    // Gapless reading gives exactly the 44100 frames of the one-second source.
    ASSERT_EQ (length, 44100);

    juce::AudioBuffer<float> whole (2, length);
    ASSERT_TRUE (reader->read (&whole, 0, length, 0, true, true));

    juce::AudioBuffer<float> pieces (2, length);
    // The last piece is 44100 − 44000 = 100 frames, so a short read at the end is covered too.
    for (int start = 0; start < length; start += 1000)
        ASSERT_TRUE (reader->read (&pieces, start, std::min (1000, length - start), start, true, true));

    juce::AudioBuffer<float> part (2, 5000);
    // Starting points out of order force seeks forward and back, and 7 falls on no decoding
    // boundary. 40000 + 5000 runs 900 frames past the end, and those frames must read as zeros.
    for (const int start : {30000, 7, 12345, 0, 40000})
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (reader->read (&part, 0, 5000, start, true, true));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 5000; ++i)
            {
                const auto expected = start + i < length ? whole.getSample (ch, start + i) : 0.0f;
                ASSERT_EQ (part.getSample (ch, i), expected) << "channel " << ch << " sample " << start + i;
            }
    }

    // Reading in 1000-frame pieces must give bit-identical samples to one whole read.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (pieces.getSample (ch, i), whole.getSample (ch, i))
                << "channel " << ch << " sample " << i;
}

TEST_F (AudioFileReading, FlacWhoseHeaderClaimsMoreAudioThanItsBytesCanHoldIsRefused)
{
    // Half a second of silence: as compressed as FLAC gets, and still loaded.
    const int frames = 22050;
    const auto silence = file ("silence.flac");
    test::writeAudioFile (silence, juce::AudioBuffer<float> (2, frames), 44100.0, 16);
    Processor processor;
    processor.loadFile (silence);
    ASSERT_TRUE (processor.lastLoadSucceeded());
    EXPECT_EQ (processor.numSamples.load(), frames);
    const auto loaded = processor.getSourceBuffer();

    // The same file whose stream info claims a length a little beyond what its
    // bytes could hold: small enough to allocate, so only the bound refuses it.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (silence.loadFileAsData (bytes));
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "fLaC");
    // One frame more than (size + 1) bytes may hold at maxFramesPerByte frames each, which is the
    // bound the guard checks.
    const auto claimed = (juce::uint64) ((juce::int64) bytes.getSize() + 1) *
                             (juce::uint64) PlausibleLengthAudioFormat::maxFramesPerByte +
                         1;
    // FLAC's STREAMINFO counts total samples in 36 bits, so the claim must fit below 2^36.
    ASSERT_LT (claimed, (juce::uint64) 1 << 36);
    // Bytes 21 to 25 hold that count big-endian. The low four bits of byte 21 take bits 32 to 35,
    // while its high four bits belong to the bits-per-sample field and are kept. Bytes 22 to 25
    // take the low 32 bits.
    bytes[21] = (char) ((bytes[21] & 0xf0) | (int) ((claimed >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        bytes[(std::size_t) (22 + i)] = (char) ((claimed >> (8 * (3 - i))) & 0xff);
    const auto lying = file ("lying.flac");
    lying.replaceWithData (bytes.getData(), bytes.getSize());

    processor.loadFile (lying);
    EXPECT_FALSE (processor.lastLoadSucceeded())
        << "a claim of " << claimed << " frames in " << bytes.getSize() << " bytes";
    // The pointer comparison shows that the refused load left the earlier shared buffer in place.
    EXPECT_EQ (processor.getSourceBuffer(), loaded) << "the previous source stays";
    EXPECT_EQ (processor.numSamples.load(), frames);
}

TEST_F (AudioFileReading, TheLengthGuardAllowsAClaimAtItsBoundAndRefusesOneFrameMore)
{
    // The bound counts one byte more than the file holds; a header that claims
    // exactly that many frames is believed, one frame more is not.
    const auto silence = file ("short.flac");
    test::writeAudioFile (silence, juce::AudioBuffer<float> (2, 4410), 44100.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (silence.loadFileAsData (bytes));
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "fLaC");
    // Here the bound is exactly (size + 1) × maxFramesPerByte, with no frame added.
    const auto bound = (juce::uint64) ((juce::int64) bytes.getSize() + 1) *
                       (juce::uint64) PlausibleLengthAudioFormat::maxFramesPerByte;

    const struct
    {
        const char* what;
        juce::uint64 claimed;
        bool believed;
    } claims[] = {{"exactly at the bound", bound, true}, {"one frame over it", bound + 1, false}};

    for (const auto& claim : claims)
    {
        SCOPED_TRACE (claim.what);
        // Each claim edits its own copy of the bytes.
        auto claiming = bytes;
        claiming[21] = (char) ((claiming[21] & 0xf0) | (int) ((claim.claimed >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            claiming[(std::size_t) (22 + i)] = (char) ((claim.claimed >> (8 * (3 - i))) & 0xff);

        // The guard wraps the stock FLAC reader and is used directly on memory instead of going
        // through the loader. MemoryInputStream's true makes it keep a copy of the bytes, and
        // createReaderFor's true has the stream deleted if opening fails.
        PlausibleLengthAudioFormat format (std::make_unique<juce::FlacAudioFormat>());
        const std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (new juce::MemoryInputStream (claiming, true), true));
        EXPECT_EQ (reader != nullptr, claim.believed)
            << "a claim of " << claim.claimed << " frames in " << claiming.getSize() << " bytes";
        if (reader != nullptr)
        {
            // A claim the guard believes is passed on unchanged as the reader's length.
            EXPECT_EQ ((juce::uint64) reader->lengthInSamples, claim.claimed);
        }
    }
}

TEST (AudioFileTypes, OneListServesTheDropTestTheChooserAndTheReaders)
{
    juce::AudioFormatManager formats;
    AudioFileTypes::registerFormats (formats);

    // Splitting the wildcard on ";" must give one pattern per extension, and each extension's
    // pattern must be among them.
    const auto wildcard = juce::StringArray::fromTokens (AudioFileTypes::chooserWildcard(), ";", "");
    EXPECT_EQ (wildcard.size(), AudioFileTypes::extensions().size());
    for (const auto& extension : AudioFileTypes::extensions())
    {
        SCOPED_TRACE (extension);
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr)
            << "a reader for every accepted type";
        EXPECT_TRUE (wildcard.contains ("*" + extension));
        // Upper-cased names must be accepted too, so the check on extensions ignores case.
        EXPECT_TRUE (AudioFileTypes::isAccepted (juce::File ("/music/Song" + extension.toUpperCase())));
        EXPECT_TRUE (AudioFileTypes::extensionList().contains (extension));
    }
    // These nine must be in the list; they are the extensions the loader's refusal message names.
    for (const auto* extension : {".flac", ".ogg", ".mp3", ".wav", ".aif", ".aiff", ".m4a", ".mp4", ".opus"})
        EXPECT_TRUE (AudioFileTypes::extensions().contains (extension)) << extension;

    // Refused here: types without a reader here, a name with no extension, and a name whose last
    // extension is not audio even though it contains ".mp3".
    for (const auto* name : {"song.wma", "song.aac", "notes.txt", "noextension", "song.mp3.part"})
        EXPECT_FALSE (AudioFileTypes::isAccepted (juce::File ("/music").getChildFile (name))) << name;

    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), "WAV file");
    // The ".mp3" reader must be Mpg123AudioFormat, the type this test builds gapless MP3 reading
    // on.
    EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (formats.findFormatForFileExtension (".mp3")), nullptr)
        << "MP3 is read gaplessly through libmpg123";
}

} // namespace tarnwell

// Opus masters encoded by libopusenc, decoded by ffmpeg and by our own reader
// (libopusfile): each gives back exactly the samples written, in time with
// them, at about the average bitrate asked for, in the same bytes every time.
#include "audiofiles/OpusAudioFormat.h"
#include "audiofiles/OpusWriter.h"
#include "support/CommandLineTools.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "support/EncodedFileChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace tarnwell
{
namespace
{
    // Opens the file with OpusAudioFormat directly rather than through the loader. createReaderFor
    // deletes the stream itself if opening fails.
    juce::AudioBuffer<float> decodeWithOwnReader (const juce::File& file)
    {
        return test::readAll (std::unique_ptr<juce::AudioFormatReader> (
            OpusAudioFormat().createReaderFor (new juce::FileInputStream (file), true)));
    }

    // Every source below is made at this rate, so only the refusal test ever offers write a rate
    // it turns down.
    constexpr double rate = OpusWriter::rate;

    /** Four seconds of something like music: a chord of rich tones changing
        every half second, struck and decaying, over a bass line, with a noise
        burst (a hi-hat) on every beat; the channels differ a little. */
    juce::AudioBuffer<float> musicLike (int channels)
    {
        // Four seconds with a half-second beat; at 48 kHz, the rate the refusals below name, that
        // is 192000 frames and beats of 24000. The chord moves on each beat, cycling through the
        // four chords.
        const int length = 4 * (int) rate;
        const int beat = (int) rate / 2;
        const double chords[][3] = {
            {261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
        juce::Random noise (7);
        juce::AudioBuffer<float> buffer (channels, length);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const int sinceBeat = i % beat;
            const auto& chord = chords[(i / beat) % 4];
            // The chord fades as exp(−3t) from each beat, to about 0.22 by the next beat. The
            // hi-hat fades as exp(−60t), to about 0.05 after 50 ms.
            const double strike = std::exp (-3.0 * sinceBeat / rate);
            // One noise value per frame, shared by every channel.
            const double hat = (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-60.0 * sinceBeat / rate);
            for (int ch = 0; ch < channels; ++ch)
            {
                // The bass sits two octaves under the chord's first note: 261.6 Hz gives 65.4 Hz.
                double tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * chord[0] / 4.0 * t);
                // Each note gets six harmonics, the h-th at 0.12/h of the strike. Each channel is
                // tuned 0.2% above channel 0 per index, so channel 1's 261.6 Hz note lies about
                // 0.5 Hz higher.
                for (const double pitch : chord)
                    for (int harmonic = 1; harmonic <= 6; ++harmonic)
                        tone += strike * 0.12 / harmonic *
                                std::sin (2.0 * juce::MathConstants<double>::pi * pitch * harmonic *
                                          (1.0 + 0.002 * ch) * t);
                buffer.setSample (ch, i, (float) (0.6 * tone + 0.15 * hat));
            }
        }
        return buffer;
    }

    juce::uint32 littleEndianAt (const juce::MemoryBlock& data, std::size_t offset)
    {
        juce::uint32 value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= (juce::uint32) (juce::uint8) data[offset + i] << (8 * i);
        return value;
    }

    /** Where each Ogg page of data starts; empty when data is no run of whole pages. */
    std::vector<std::size_t> pagesOf (const juce::MemoryBlock& data)
    {
        constexpr std::size_t headerBytes = 27;
        std::vector<std::size_t> pages;
        std::size_t at = 0;
        // Stops once fewer than 27 bytes remain, and the final check demands that the pages used
        // every byte. Ten stray bytes after the last page, or a last body that runs past the end,
        // therefore give an empty result.
        while (at + headerBytes <= data.getSize())
        {
            if (std::memcmp (static_cast<const char*> (data.getData()) + at, "OggS", 4) != 0)
                return {};
            const std::size_t segments = (juce::uint8) data[at + 26];
            // The segment table must fit inside the data before its lacing bytes are summed.
            if (at + headerBytes + segments > data.getSize())
                return {};
            std::size_t body = 0;
            for (std::size_t s = 0; s < segments; ++s)
                body += (juce::uint8) data[at + headerBytes + s];
            pages.push_back (at);
            at += headerBytes + segments + body;
        }
        return at == data.getSize() ? pages : std::vector<std::size_t>{};
    }

    constexpr std::size_t serialOffset = 14;
    constexpr std::size_t checksumOffset = 22;

    /** data with every page's serial number and checksum (which covers it) set to zero. */
    juce::MemoryBlock withoutSerials (juce::MemoryBlock data)
    {
        // When data is not a run of whole pages, pagesOf gives nothing and data comes back
        // unchanged.
        for (const auto page : pagesOf (data))
            for (const auto field : {serialOffset, checksumOffset})
                for (std::size_t i = 0; i < 4; ++i)
                    data[page + field + i] = 0;
        return data;
    }

    /** The comment header's vendor string and its number of comments, read
        from the file's second page, which holds that header alone. */
    std::pair<juce::String, int> commentHeaderOf (const juce::File& file)
    {
        const auto data = test::bytesOf (file);
        const auto pages = pagesOf (data);
        // Any failure returns an empty vendor and zero comments. The vendor check in the test then
        // fails, even though the zero count alone would pass.
        if (pages.size() < 2)
            return {};
        // The body begins after the 27-byte header and the segment table, whose length is byte 26.
        const auto body = pages[1] + 27 + (juce::uint8) data[pages[1] + 26];
        if (std::memcmp (static_cast<const char*> (data.getData()) + body, "OpusTags", 8) != 0)
            return {};
        // OpusTags is laid out as the 8-byte magic, a 4-byte little-endian vendor length, the
        // vendor bytes, then a 4-byte count of comments.
        const auto vendorBytes = littleEndianAt (data, body + 8);
        const juce::String vendor (
            juce::CharPointer_UTF8 (static_cast<const char*> (data.getData()) + body + 12), vendorBytes);
        return {vendor, (int) littleEndianAt (data, body + 12 + vendorBytes)};
    }
} // namespace

class OpusWriting : public ::testing::Test
{
protected:
    test::TemporaryFolder folder;
};

TEST_F (OpusWriting, DecodesToTheSamplesWrittenInTime)
{
    struct RoundTrip
    {
        int kbps;
        int channels;
        double atLeastDb;
    };
    const RoundTrip roundTrips[] = {
        {64, 1, 20.0}, {64, 2, 20.0}, {160, 1, 30.0}, {160, 2, 30.0}, {256, 1, 30.0}, {256, 2, 30.0},
    };

    for (const auto& row : roundTrips)
    {
        // The second argument is the Ogg serial number; the serial test below finds it in every
        // page's serial field.
        const auto encoding = OpusEncoding::at (row.kbps, 1);
        SCOPED_TRACE (encoding.describe() + (row.channels == 1 ? ", mono" : ", stereo"));
        const auto source = test::sweeps (row.channels, rate, 2);
        const auto opus = folder.file ("master.opus");
        std::atomic<float> progress{0.0f};
        // Progress is reported through the atomic and must end at exactly 1.
        const auto written = OpusWriter::write (source, rate, opus, encoding, &progress);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (progress.load(), 1.0f);

        const auto [vendor, comments] = commentHeaderOf (opus);
        EXPECT_TRUE (vendor.startsWith ("libopus")) << vendor;
        EXPECT_EQ (comments, 0) << "no tags";

        // Both decodings are made before either is checked, and figures collects each decoder's
        // residual for the printed line.
        const std::pair<const char*, juce::AudioBuffer<float>> decodings[] = {
            {"ffmpeg", test::decodeWithFfmpeg (opus, folder.file ("decoded.raw"))},
            {"own reader", decodeWithOwnReader (opus)},
        };
        juce::String figures;
        for (const auto& [decoder, decoded] : decodings)
        {
            SCOPED_TRACE (decoder);
            ASSERT_EQ (decoded.getNumChannels(), row.channels);
            // Asserted because the lag and residual checks read both buffers up to the source's
            // length.
            ASSERT_EQ (decoded.getNumSamples(), source.getNumSamples()) << "pre-skip and end trimmed";
            for (int ch = 0; ch < row.channels; ++ch)
                // Wide enough for the encoder's pre-skip (312 samples) left in or taken twice.
                EXPECT_EQ (test::peakCorrelationLag (source.getReadPointer (ch), decoded.getReadPointer (ch),
                                                     source.getNumSamples(), 400),
                           0)
                    << "channel " << ch << " in time with the source";
            const auto residual = test::residualDb (decoded, source);
            EXPECT_GE (residual, row.atLeastDb) << "the decoding sounds like the source";
            figures += juce::String (decoder) + " " + juce::String (residual, 1) + " dB; ";
        }
        std::cout << "[ opus     ] " << encoding.describe() << ", " << row.channels << " ch: residual "
                  << figures << opus.getSize() << " bytes" << std::endl;
    }
}

TEST_F (OpusWriting, AveragesTheBitrateAskedForOnMusic)
{
    for (const int channels : {1, 2})
        for (const int kbps : {64, 160, 256})
        {
            const auto encoding = OpusEncoding::at (kbps, 1);
            SCOPED_TRACE (encoding.describe() + (channels == 1 ? ", mono" : ", stereo"));
            const auto source = musicLike (channels);
            const auto opus = folder.file ("music.opus");
            ASSERT_TRUE (OpusWriter::write (source, rate, opus, encoding).wasOk());

            const double seconds = source.getNumSamples() / rate;
            // Kilobits per second over the source's duration, counting the whole file with its
            // headers. 80000 bytes over 4 seconds gives 160 kbit/s, and the 15% margin passes 160
            // anywhere from 136 to 184.
            const double average = (double) opus.getSize() * 8.0 / seconds / 1000.0;
            EXPECT_NEAR (average, kbps, 0.15 * kbps);
            std::cout << "[ opus     ] music, " << channels << " ch, " << encoding.describe() << ": "
                      << juce::String (average, 1) << " kbit/s on average" << std::endl;
        }
}

TEST_F (OpusWriting, TheSameMasterAndEncodingGiveTheSameBytesAndTheSerialOnlyItsFields)
{
    const auto source = test::makeTestSignal (2, (int) rate, rate);
    const auto first = folder.file ("first.opus");
    const auto second = folder.file ("second.opus");
    const auto other = folder.file ("other.opus");
    // first and second share both encoding and serial number; other differs from them only in the
    // serial.
    ASSERT_TRUE (OpusWriter::write (source, rate, first, OpusEncoding::at (160, 0x5eed1234u)).wasOk());
    ASSERT_TRUE (OpusWriter::write (source, rate, second, OpusEncoding::at (160, 0x5eed1234u)).wasOk());
    ASSERT_TRUE (OpusWriter::write (source, rate, other, OpusEncoding::at (160, 0x9abcdef0u)).wasOk());

    EXPECT_GT (first.getSize(), 0);
    // Byte-for-byte equality of two separate writes shows the output does not vary between runs.
    EXPECT_TRUE (test::bytesOf (first) == test::bytesOf (second));

    EXPECT_FALSE (test::bytesOf (first) == test::bytesOf (other));
    const auto pages = pagesOf (test::bytesOf (other));
    // At least the two header pages and one page of audio.
    ASSERT_GE (pages.size(), 3u);
    for (const auto page : pages)
        EXPECT_EQ (littleEndianAt (test::bytesOf (other), page + serialOffset), 0x9abcdef0u)
            << "page at " << page;
    // With serial and checksum zeroed on every page the files are equal, so the serial changes no
    // other byte.
    EXPECT_TRUE (withoutSerials (test::bytesOf (first)) == withoutSerials (test::bytesOf (other)));
}

TEST_F (OpusWriting, ReplacesAnOldFileWholeAndLeavesNothingElse)
{
    const auto opus = folder.file ("master.opus");
    // A mebibyte of 0x5a, far larger than two seconds of Opus at 128 kbit/s (about 32 kB). A write
    // that kept the old tail would leave the file too long.
    juce::MemoryBlock old (1 << 20);
    old.fillWith (0x5a);
    ASSERT_TRUE (opus.replaceWithData (old.getData(), old.getSize()));

    const auto source = test::sweeps (2, rate, 2);
    ASSERT_TRUE (OpusWriter::write (source, rate, opus, OpusEncoding::at (128)).wasOk());
    EXPECT_LT (opus.getSize(), (juce::int64) old.getSize());
    EXPECT_EQ (decodeWithOwnReader (opus).getNumSamples(), source.getNumSamples());
    // Exactly one entry remains: the master itself, with no other file left beside it.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (OpusWriting, RefusesWhatOpusCannotHoldBeforeWritingAnything)
{
    struct Refusal
    {
        int channels;
        double rate;
        int kbps;
        const char* says;
    };
    // Rates other than 48 kHz, more than two channels, and bitrates outside 64 to 256 kbit/s. Each
    // message fragment must appear in the error text.
    const Refusal refusals[] = {
        {2, 44100.0, 160, "encoded at 48 kHz; this master is at 44100 Hz"},
        {1, 96000.0, 160, "encoded at 48 kHz; this master is at 96000 Hz"},
        {3, 48000.0, 160, "one or two channels; this master has 3"},
        {2, 48000.0, 32, "64 to 256 kbit/s, not 32 kbit/s"},
        {1, 48000.0, 320, "64 to 256 kbit/s, not 320 kbit/s"},
    };

    const auto opus = folder.file ("master.opus");
    const juce::String old ("the old master");
    ASSERT_TRUE (opus.replaceWithText (old));
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE (refusal.says);
        const auto encoding = OpusEncoding::at (refusal.kbps);
        // check refuses without touching any file. write must then refuse the same settings, keep
        // the old text in place and create nothing else.
        EXPECT_FALSE (OpusWriter::check (refusal.channels, refusal.rate, encoding).wasOk());
        const auto written = OpusWriter::write (juce::AudioBuffer<float> (refusal.channels, 1000),
                                                refusal.rate, opus, encoding);
        ASSERT_TRUE (written.failed());
        EXPECT_TRUE (written.getErrorMessage().contains (refusal.says)) << written.getErrorMessage();
        EXPECT_EQ (opus.loadFileAsString(), old);
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
    // Both ends of the bitrate range must pass, so the range includes them.
    for (const int kbps : {OpusEncoding::lowestKbps, OpusEncoding::highestKbps})
        EXPECT_TRUE (OpusWriter::check (2, rate, OpusEncoding::at (kbps)).wasOk()) << kbps;
}

} // namespace tarnwell

// AAC and ALAC in MP4 files made at test time by FFmpeg's command line, read
// through the loader and compared with what that command line decodes; damaged
// files, and tracks whose data lies in another file, which are never opened.
// FFmpeg's command line drops the encoder's delay but decodes the padding after
// the length the edit list keeps; the reader stops at that length, so an AAC
// file decodes to its source's length, with FFmpeg's samples up to there.

#include "audiofiles/AudioFileLoader.h"
#include "audiofiles/Mp4AudioFormat.h"
#include "engine/ProcessorFixture.h"
#include "support/CommandLineTools.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <iostream>

namespace tarnwell
{
namespace
{
    // One FFmpeg encoding case: the rate, channels and bit depth of the sox source, the ffmpeg
    // options placed after the input, and whether the codec is lossless. Lossless rows must match
    // the source bit for bit.
    struct Row
    {
        const char* name;
        int rate;
        int channels;
        int bits;
        juce::StringArray encoderOptions;
        bool lossless;
    };

    // "+faststart" makes FFmpeg put the index (the moov box) before the audio data. Without it,
    // the index follows the audio.
    const Row rows[] = {
        {"aac 128 kbit/s 44.1 kHz stereo", 44100, 2, 16, {"-c:a", "aac", "-b:a", "128k"}, false},
        {"aac 256 kbit/s 48 kHz mono, index first",
         48000,
         1,
         16,
         {"-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart"},
         false},
        {"aac 192 kbit/s 48 kHz stereo", 48000, 2, 24, {"-c:a", "aac", "-b:a", "192k"}, false},
        {"alac 16-bit 44.1 kHz stereo", 44100, 2, 16, {"-c:a", "alac"}, true},
        {"alac 24-bit 96 kHz mono", 96000, 1, 24, {"-c:a", "alac"}, true},
    };

    class Mp4Reading : public ::testing::Test
    {
    protected:
        juce::File file (const juce::String& name) const { return folder.file (name); }

        /** Two sweeps, one a channel, whose sharp autocorrelation shows any misalignment. */
        juce::File makeSource (int rate, int channels, int bits, double seconds = 1.0)
        {
            // The name carries every parameter, so sources with different settings never collide,
            // and a source made earlier in the same test is reused.
            const auto source = file ("source-" + juce::String (rate) + "-" + juce::String (channels) + "-" +
                                      juce::String (bits) + "-" + juce::String (seconds) + ".wav");
            if (!source.existsAsFile())
                test::runTool ({"sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b",
                                juce::String (bits), source.getFullPathName(), "synth",
                                juce::String (seconds), "sine", "110-3000", "sine", "165-2500", "gain",
                                "-6"});
            return source;
        }

        // -y lets ffmpeg overwrite an earlier output of the same name, and -nostdin keeps it from
        // waiting on the terminal. The tool's result is ignored, so a failed encode shows up later
        // as a file that does not open.
        juce::File encode (const juce::File& source, const juce::StringArray& options,
                           const juce::String& name)
        {
            const auto encoded = file (name);
            juce::StringArray command{
                "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.getFullPathName()};
            command.addArray (options);
            command.add (encoded.getFullPathName());
            test::runTool (command);
            return encoded;
        }

        // By default, 128 kbit/s AAC of a one-second, 44.1 kHz, 16-bit stereo source, which is
        // 44100 samples. The extra options follow the codec options.
        juce::File aac (const juce::String& name = "song.m4a", const juce::StringArray& extra = {})
        {
            auto options = juce::StringArray{"-c:a", "aac", "-b:a", "128k"};
            options.addArray (extra);
            return encode (makeSource (44100, 2, 16), options, name);
        }

        test::TemporaryFolder folder;
    };

    // Goes through Mp4AudioFormat and not through the loader, so only the MP4 reader is exercised.
    // In JUCE, true lets the format delete the stream if opening fails.
    std::unique_ptr<juce::AudioFormatReader> openMp4 (const juce::File& file)
    {
        Mp4AudioFormat format;
        return std::unique_ptr<juce::AudioFormatReader> (
            format.createReaderFor (new juce::FileInputStream (file), true));
    }

    // Reads every one of lengthInSamples samples from position 0 in a single call. The two trues
    // ask JUCE to fill both the left and the right channel.
    juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
        return audio;
    }

    // b must have at least a's channels and samples. Callers crop their references to the decoded
    // length.
    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }

    // Boxes are big-endian: a 32-bit size (itself included), then four letters.
    void appendBig32 (juce::MemoryOutputStream& out, juce::uint32 value)
    {
        out.writeIntBigEndian ((int) value);
    }

    // Wraps content in a box. Empty content gives the 8-byte header alone.
    juce::MemoryBlock box (const char* type, const juce::MemoryBlock& content)
    {
        juce::MemoryOutputStream out;
        // The size counts the header, so 100 bytes of content give a size of 108.
        appendBig32 (out, (juce::uint32) (8 + content.getSize()));
        out.write (type, 4);
        out.write (content.getData(), content.getSize());
        return out.getMemoryBlock();
    }

    /** A data reference table of one entry, whose data lies outside this file. */
    juce::MemoryBlock dataReferences (const juce::MemoryBlock& entry)
    {
        juce::MemoryOutputStream out;
        appendBig32 (out, 0); // version and flags
        appendBig32 (out, 1); // entries
        out.write (entry.getData(), entry.getSize());
        return box ("dref", out.getMemoryBlock());
    }

    /** A Mac OS alias record whose absolute path names target. */
    juce::MemoryBlock aliasTo (const juce::File& target)
    {
        juce::MemoryOutputStream out;
        appendBig32 (out, 0); // flags: the data is elsewhere
        out.writeRepeatedByte (0, 10);
        out.writeByte (0); // volume name: none
        out.writeRepeatedByte (0, 27);
        out.writeRepeatedByte (0, 12);
        const auto name = target.getFileName();
        out.writeByte ((char) name.length());
        out.write (name.toRawUTF8(), (size_t) name.length());
        out.writeRepeatedByte (0, (size_t) (63 - name.length()));
        out.writeRepeatedByte (0, 16);
        out.writeShortBigEndian (0); // levels up from the alias and down to the target: none, so
        out.writeShortBigEndian (0); // only the absolute path leads there
        out.writeRepeatedByte (0, 16);
        const auto path = target.getFullPathName();
        out.writeShortBigEndian (2); // the absolute path
        out.writeShortBigEndian ((short) path.length());
        out.write (path.toRawUTF8(), (size_t) path.length());
        // An odd-length path gets one zero byte of padding, so the next tag starts at an even
        // offset. A 25-byte path, for example, takes 26.
        if (path.length() % 2 != 0)
            out.writeByte (0);
        out.writeShortBigEndian (-1); // end of the record
        out.writeShortBigEndian (0);
        return box ("alis", out.getMemoryBlock());
    }

    // Flags of 0 mean, in the MP4 format, that the data is not in this file. The URL is written
    // with its terminating zero byte.
    juce::MemoryBlock urlOf (const juce::String& url)
    {
        juce::MemoryOutputStream out;
        appendBig32 (out, 0);
        out.write (url.toRawUTF8(), (size_t) url.length() + 1);
        return box ("url ", out.getMemoryBlock());
    }

    /** The boxes of data in [start, end), with every 'dref' replaced by
        replacement and the sizes of the boxes around it mended. The audio's
        offsets stay right as long as the index follows it. */
    juce::MemoryBlock withDataReferences (const juce::MemoryBlock& data, size_t start, size_t end,
                                          const juce::MemoryBlock& replacement)
    {
        // Only this chain from moov down to dinf is descended into, because dinf holds the dref.
        // Every other box is copied unchanged.
        static const juce::StringArray containers{"moov", "trak", "mdia", "minf", "dinf"};
        const auto* bytes = static_cast<const char*> (data.getData());
        juce::MemoryOutputStream out;
        // The walk stops when fewer than 8 bytes remain. A size below 8, which includes MP4's
        // 64-bit and to-end markers, or a size running past end also stops it, and the rest is
        // dropped.
        for (auto at = start; at + 8 <= end;)
        {
            const auto size = (size_t) juce::ByteOrder::bigEndianInt (bytes + at);
            const juce::String type (bytes + at + 4, 4);
            if (size < 8 || at + size > end)
                break;
            if (type == "dref")
                out << replacement;
            else if (containers.contains (type))
                out << box (type.toRawUTF8(), withDataReferences (data, at + 8, at + size, replacement));
            else
                out.write (bytes + at, size);
            at += size;
        }
        return out.getMemoryBlock();
    }
} // namespace

TEST_F (Mp4Reading, AacAndAlacReadAtTheEditListsLengthWithFfmpegsSamples)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto source = makeSource (row.rate, row.channels, row.bits);
        const auto encoded = encode (source, row.encoderOptions, "encoded.m4a");
        const auto reference = test::decodeWithFfmpeg (encoded, file ("reference.raw"));
        // Every source is one second long, so FFmpeg must give back at least rate samples.
        ASSERT_GE (reference.getNumSamples(), row.rate);

        const auto reader = AudioFileLoader::openReader (encoded);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP4 audio file");
        EXPECT_EQ (reader->sampleRate, (double) row.rate);
        ASSERT_EQ ((int) reader->numChannels, row.channels);
        // The sources last one second, so the stated length must equal the sample rate.
        ASSERT_EQ (reader->lengthInSamples, row.rate) << "the source's length: delay and padding are dropped";
        if (row.lossless)
        {
            EXPECT_EQ (reader->lengthInSamples, reference.getNumSamples()) << "FFmpeg's length";
        }
        else
        {
            EXPECT_GT (reference.getNumSamples(), reader->lengthInSamples) << "FFmpeg keeps the padding";
        }

        const auto decoded = readWhole (*reader);
        // The reference is cropped to the reader's length, so FFmpeg's AAC padding past that point
        // is not compared.
        juce::AudioBuffer<float> referenceStart (reference.getNumChannels(), decoded.getNumSamples());
        for (int ch = 0; ch < reference.getNumChannels(); ++ch)
            referenceStart.copyFrom (ch, 0, reference, ch, 0, decoded.getNumSamples());
        const auto difference = maxDifference (decoded, referenceStart);
        if (row.lossless)
        {
            EXPECT_EQ (difference, 0.0f) << "the same bits as FFmpeg's decoding";
            // Lossless rows must also match the sox decoding of the WAV source itself, sample by
            // sample.
            const auto original = test::decodeWithSox (source, file ("source.raw"));
            for (int ch = 0; ch < row.channels; ++ch)
                for (int i = 0; i < original.getNumSamples(); ++i)
                    ASSERT_EQ (decoded.getSample (ch, i), (float) original.getSample (ch, i))
                        << "channel " << ch << " sample " << i;
        }
        else
        {
            EXPECT_EQ (difference, 0.0f) << "the same decoder as FFmpeg's, on one thread";
        }

        const auto original = test::readAudioFile (source).audio;
        // Alignment is checked on channel 0 against the source read from the WAV.
        const auto lag = test::peakCorrelationLag (original.getReadPointer (0), decoded.getReadPointer (0),
                                                   original.getNumSamples(), 2400);
        EXPECT_EQ (lag, 0) << "in time with the source";
        std::cout << "[ reading  ] " << row.name << ": length " << reader->lengthInSamples
                  << ", max difference from FFmpeg " << difference << ", lag " << lag << std::endl;
    }
}

TEST_F (Mp4Reading, ReadInPiecesOrFromAnywhereMatchesOneWholeRead)
{
    const auto reader = openMp4 (aac());
    ASSERT_NE (reader, nullptr);
    const auto length = (int) reader->lengthInSamples;
    ASSERT_EQ (length, 44100);
    const auto whole = readWhole (*reader);

    juce::AudioBuffer<float> pieces (2, length);
    // Reads in 1000-sample pieces at their own positions. The last piece is 100 samples, because
    // 44100 = 44 × 1000 + 100.
    for (int start = 0; start < length; start += 1000)
        ASSERT_TRUE (reader->read (&pieces, start, std::min (1000, length - start), start, true, true));
    EXPECT_EQ (maxDifference (pieces, whole), 0.0f);

    juce::AudioBuffer<float> part (2, 5000);
    // The starts are out of order, to test seeking backward as well as forward. From 40000, the
    // read runs to 45000, so part's samples from index 4100 on must be silence.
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
}

TEST_F (Mp4Reading, DamagedFilesAreRefusedWithAMessageOrReadAtTheirLengthWithWhatFfmpegDecodes)
{
    // The fixture has a signal loaded before each damaged file is loaded, both as the source file
    // and as the reference.
    test::ProcessorFixture fixture;
    fixture.loadSignal (0.2);
    const auto indexLast = aac ("index-last.m4a");
    const auto indexFirst = aac ("index-first.m4a", {"-movflags", "+faststart"});
    const auto mp3Inside =
        encode (makeSource (44100, 2, 16), {"-c:a", "libmp3lame", "-b:a", "128k"}, "mp3.mp4");
    juce::MemoryBlock last, first, mp3;
    ASSERT_TRUE (indexLast.loadFileAsData (last));
    ASSERT_TRUE (indexFirst.loadFileAsData (first));
    ASSERT_TRUE (mp3Inside.loadFileAsData (mp3));

    // Takes the block by value, so the original stays intact. The fixed seed gives the same noise
    // each run, and the range is clipped to the block's size.
    const auto overwritten = [] (juce::MemoryBlock bytes, size_t from, size_t count)
    {
        juce::Random random (7);
        for (auto i = from; i < std::min (from + count, bytes.getSize()); ++i)
            bytes[i] = (char) random.nextInt (256);
        return bytes;
    };
    // Keeps the first share of the bytes: 0.5 of a 20000-byte file keeps 10000.
    const auto cut = [] (const juce::MemoryBlock& bytes, double share)
    { return juce::MemoryBlock (bytes.getData(), (size_t) ((double) bytes.getSize() * share)); };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool readable; ///< at the stated length: what FFmpeg decodes, then silence
    } cases[] = {
        {"index last, cut in half: no index", cut (last, 0.5), false},
        {"index first, cut at 60 %", cut (first, 0.6), true},
        {"index first, cut inside the index", cut (first, 0.02), false},
        {"noise over the middle of the audio", overwritten (last, last.getSize() / 2 - 2000, 4000), true},
        {"noise over the index", overwritten (first, 40, 600), false},
        {"noise alone", overwritten (juce::MemoryBlock (3000, true), 0, 3000), false},
        {"MP3 audio in an MP4 file", mp3, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto damaged = file ("damaged.m4a");
        ASSERT_TRUE (damaged.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        auto& processor = fixture.processor;
        processor.loadFile (damaged);
        EXPECT_EQ (processor.lastLoadSucceeded(), c.readable);
        fixture.loadReference (damaged);
        if (!c.readable)
        {
            // An unreadable file must give exactly this message, naming the full path.
            EXPECT_EQ (processor.getReferenceError(),
                       "This reference could not be read as audio:\n" + damaged.getFullPathName());
            continue;
        }

        const auto reference = test::decodeWithFfmpeg (damaged, file ("reference.raw"));
        ASSERT_GT (reference.getNumSamples(), 0);
        // The stated length stays at 44100 even when audio is cut away.
        ASSERT_EQ (processor.numSamples.load(), 44100);
        EXPECT_TRUE (processor.getReferenceError().isEmpty());
        const auto loaded = processor.getSourceBuffer();
        // Samples past what FFmpeg could decode must be exact zeros.
        const auto decoded = std::min (reference.getNumSamples(), 44100);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 44100; ++i)
                ASSERT_EQ (loaded->getSample (ch, i), i < decoded ? reference.getSample (ch, i) : 0.0f)
                    << "channel " << ch << " sample " << i << " of " << decoded << " decoded";
    }
}

TEST_F (Mp4Reading, AFileThatPointsAtAnotherNeverOpensIt)
{
    // The default aac() puts the index last, which withDataReferences needs so that the audio's
    // offsets stay right after the dref grows.
    const auto song = aac();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (song.loadFileAsData (bytes));

    const auto elsewhere = file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto target = elsewhere.getChildFile ("data.m4a");
    ASSERT_TRUE (song.copyFileTo (target));

    // An HLS playlist naming the target's path, saved under an .m4a name.
    const auto playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + target.getFullPathName() + "\n#EXT-X-ENDLIST\n";
    const auto mp4WithReference = [&] (const juce::MemoryBlock& reference)
    { return withDataReferences (bytes, 0, bytes.getSize(), reference); };

    const struct
    {
        const char* name;
        juce::MemoryBlock content;
    } cases[] = {
        {"a track whose data reference is an alias with the target's absolute path",
         mp4WithReference (dataReferences (aliasTo (target)))},
        {"a track whose data reference is a file URL",
         mp4WithReference (dataReferences (urlOf ("file://" + target.getFullPathName())))},
        {"a playlist named as an MP4 file",
         juce::MemoryBlock (playlist.toRawUTF8(), playlist.getNumBytesAsUTF8())},
    };

    // Without a replaced dref the output could not be larger than the original, so a larger size
    // shows that a dref was found and swapped.
    for (const auto& c : {cases[0], cases[1]})
        EXPECT_GT (c.content.getSize(), bytes.getSize()) << c.name << ": the data reference is replaced";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pointing = file ("pointing.m4a");
        ASSERT_TRUE (pointing.replaceWithData (c.content.getData(), c.content.getSize()));

        // The watch is set after copyFileTo, so the copy's own events are not counted. It is
        // non-blocking, so read returns -1 at once when there are no events, and got ≤ 0 means the
        // target was never opened or read.
        const auto watch = inotify_init1 (IN_NONBLOCK);
        ASSERT_GE (watch, 0);
        ASSERT_GE (inotify_add_watch (watch, target.getFullPathName().toRawUTF8(), IN_OPEN | IN_ACCESS), 0);

        // The reader may refuse the file. If it opens, a whole read gives it every chance to reach
        // the other file.
        if (const auto reader = openMp4 (pointing); reader != nullptr)
            readWhole (*reader);

        char events[4096];
        const auto got = read (watch, events, sizeof (events));
        EXPECT_LE (got, 0) << "the file the track points at was opened";
        // Each case closes its watch and opens a fresh one, so no events carry over between cases.
        close (watch);
    }
}

} // namespace tarnwell

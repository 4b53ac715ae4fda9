/*
 * Drives SaveScene as a user would, with scripted file choosers and message boxes, and checks the
 * audio files it writes against the processor's processed buffer. SaveHarness writes a real source
 * file, processes it to completion and keeps a copy of the result. A test queues the file the
 * chooser should return, presses a button and waits for the save to end, then checks the dialogs
 * shown, the diagnostic lines, the folder's contents and the written bytes. The helpers compare
 * the container header with the file size and each sample with the buffer, within the quantisation
 * of the bit depth.
 */
#include "engine/Processor.h"
#include "scenes/SaveScene.h"
#include "support/ComponentSearch.h"
#include "support/DiagnosticCapture.h"
#include "support/FileSizeLimit.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace tarnwell
{
namespace
{
    /** A processor with a loaded source "song.wav" in its own folder, processed
        over a selection of its middle half with the application's default output
        settings, so that B is silent outside that range. */
    struct SaveHarness
    {
        test::TemporaryFolder home;
        // Members are built in order, so music can be taken from home, and the scripted dialogs
        // are installed before the scene exists.
        juce::File music = home.file ("music");
        Processor processor;
        test::ScriptedDialogs dialogs;
        UserDialogs::ScopedOverride installDialogs{dialogs};
        SaveScene scene;
        juce::AudioBuffer<float> processed;

        SaveHarness (int channels = 2, double sampleRate = 44100.0, int samples = 6000)
        {
            music.createDirectory();
            const auto source = music.getChildFile ("song.wav");
            test::writeAudioFile (source, test::makeTestSignal (channels, samples, sampleRate), sampleRate);
            processor.loadFile (source);

            processor.setOutputSettings (OutputSettings());
            processor.selectionOnly = true;
            processor.selectionStart = 0.25;
            processor.selectionEnd = 0.75;
            // Every test needs finished audio, so a harness that cannot process throws rather than
            // letting each test fail later on an empty buffer.
            if (!processor.startProcessing() || !test::waitFor ([this] { return !processor.isBusy(); }))
                throw std::runtime_error ("the harness could not process its source");
            // The copy stays the expected audio even when a test later replaces the processor's
            // buffer.
            processed = *processor.getProcessedBuffer();

            scene.setBounds (0, 0, 800, 400);
            scene.setVisible (true);
            scene.setProcessor (&processor);
        }

        TWButton& button (const juce::String& caption)
        {
            auto* found = test::findChild<TWButton> (scene, [&] (TWButton& b) { return b.text == caption; });
            if (found == nullptr)
                throw std::runtime_error ("no button " + caption.toStdString());
            return *found;
        }

        void press (const juce::String& caption)
        {
            auto& target = button (caption);
            const auto centre = target.getLocalBounds().getCentre().toFloat();
            // The press goes straight to the button's mouseDown, with no window in between;
            // waitForSave then lets any save it started finish before the test looks.
            target.mouseDown (test::makeMouseEvent (target, centre, centre));
            waitForSave();
        }

        /** Lets the scene see the end of a save it started, as the message loop would. */
        void waitForSave()
        {
            // Returns at once when no save is running; otherwise it delivers messages until the
            // scene reports the save has ended, or throws if the wait gives up.
            if (scene.isSaving() && !test::pumpMessages (60000, [this] { return !scene.isSaving(); }))
                throw std::runtime_error ("the save did not end");
        }

        juce::StringArray filesInMusic() const
        {
            juce::StringArray names;
            for (const auto& file : music.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
                names.add (file.getRelativePathFrom (music));
            // A case-sensitive sort gives a fixed order, so tests can compare against a literal
            // list such as "master.wav", "song.wav".
            names.sort (false);
            return names;
        }
    };

    /** The container's magic ("RIFF", "FORM" or "fLaC") and, where the header
        declares one, whether its size is the file's size, as a player that trusts
        the header needs. */
    void expectContainerMatchesFile (const juce::File& file, AudioFileFormat format)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        ASSERT_GE (data.getSize(), (size_t) 12);
        const auto* bytes = static_cast<const char*> (data.getData());

        // The first four bytes name the container; FLAC has no overall size field to compare, so
        // only its magic is checked.
        const auto magic = juce::String (bytes, 4);
        if (format == AudioFileFormat::flac)
        {
            EXPECT_EQ (magic, "fLaC");
            return;
        }
        // RIFF stores the size at offset 4 little-endian and FORM stores it big-endian.
        const auto declared = format == AudioFileFormat::wav ? juce::ByteOrder::littleEndianInt (bytes + 4)
                                                             : juce::ByteOrder::bigEndianInt (bytes + 4);

        EXPECT_EQ (magic, format == AudioFileFormat::wav ? "RIFF" : "FORM");
        // The declared size leaves out the eight bytes of magic and size field: a 1000 byte file
        // must declare 992.
        EXPECT_EQ ((juce::int64) declared, (juce::int64) data.getSize() - 8);
    }

    /** The file holds B, the deliverable, at rate and bits, within the rounding
        and dither of the integer format: one and a half steps at 16 bits, half a
        step at 24. */
    void expectFileHolds (const juce::File& file, AudioFileFormat format, int bits, double rate,
                          const juce::AudioBuffer<float>& buffer)
    {
        // These settings serve only to ask whether this format and depth dither, which sets the
        // tolerance below.
        OutputSettings settings;
        settings.format = format;
        settings.bitsPerSample = bits;

        expectContainerMatchesFile (file, format);

        const auto reader = AudioFileExport::createReader (file, format);
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ ((int) reader->numChannels, buffer.getNumChannels());
        EXPECT_EQ ((int) reader->bitsPerSample, bits);
        EXPECT_FALSE (reader->usesFloatingPointData);
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) buffer.getNumSamples());

        juce::AudioBuffer<float> readBack ((int) reader->numChannels, buffer.getNumSamples());
        ASSERT_TRUE (reader->read (&readBack, 0, buffer.getNumSamples(), 0, true, true));

        // One step of a signed integer sample: 1 / 32768, about 3.05e-5, at 16 bits and 1 /
        // 8388608, about 1.19e-7, at 24 bits.
        const auto step = 1.0f / (float) (1 << (bits - 1));
        // The factor 1.001 leaves room for float rounding at the very edge of the allowed error.
        const auto allowed = (settings.dithers() ? 1.5f : 0.5f) * step * 1.001f;
        // B keeps the default ceiling, and so does the file.
        EXPECT_LE (readBack.getMagnitude (0, readBack.getNumSamples()), std::pow (10.0f, -1.0f / 20.0f));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_NEAR (readBack.getSample (ch, i), buffer.getSample (ch, i), allowed)
                    << "channel " << ch << " sample " << i;
    }

    using test::FileSizeLimit;

    // One row per format button: its caption, the top-left corner used to press it through the
    // layout, the diagnostic line it must log, the format and depth it writes, the suffix of the
    // offered name, the chooser's pattern, and the channel count and rate of the source built for
    // that case.
    struct FormatCase
    {
        const char* caption;
        juce::Point<int> topLeft;
        const char* diagnosticLine;
        AudioFileFormat format;
        int bits;
        const char* suffix;
        const char* pattern;
        int channels;
        double sampleRate;
    };

    // clang-format off
    const FormatCase formatCases[] = {
        { "WAVE 16bit", { 297, 173 }, "btn: save wave 16 bit", AudioFileFormat::wav,  16, ".tarnwell.wav", "*.wav", 2, 44100.0 },
        { "WAVE 24bit", { 402, 173 }, "btn: save wave",        AudioFileFormat::wav,  24, ".tarnwell.wav", "*.wav", 1, 48000.0 },
        { "AIFF 16bit", { 297, 203 }, "btn: save aiff 16",     AudioFileFormat::aiff, 16, ".tarnwell.aif", "*.aif", 1, 96000.0 },
        { "AIFF 24bit", { 402, 203 }, "btn: save aiff",        AudioFileFormat::aiff, 24, ".tarnwell.aif", "*.aif", 2, 48000.0 },
        { "FLAC 16bit", { 297, 233 }, "btn: save flac 16",     AudioFileFormat::flac, 16, ".tarnwell.flac", "*.flac", 2, 44100.0 },
        { "FLAC 24bit", { 402, 233 }, "btn: save flac",        AudioFileFormat::flac, 24, ".tarnwell.flac", "*.flac", 1, 88200.0 },
    };
    // clang-format on
} // namespace

TEST (SaveScene, EachFormatButtonOffersTheSourceNameAndWritesTheWholeProcessedBuffer)
{
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE (c.caption);
        // A new harness for each case, so each format starts from a source with its own channels
        // and rate and a folder that holds only song.wav.
        SaveHarness harness (c.channels, c.sampleRate);
        const auto expectedTarget = harness.music.getChildFile (juce::String ("song") + c.suffix);
        harness.dialogs.fileAnswers.push_back (expectedTarget);
        const test::DiagnosticCapture capture;

        // Pressing 50 right and 12 down from the listed corner goes through getComponentAt, so it
        // also checks that the button sits where the table says.
        const auto* pressed = test::pressAt (harness.scene, c.topLeft + juce::Point<int> (50, 12));
        ASSERT_EQ (pressed, &harness.button (c.caption));
        // pressAt does not wait, so the save is awaited here.
        harness.waitForSave();

        ASSERT_EQ (harness.dialogs.shown.size(), (size_t) 1);
        const auto& chooser = harness.dialogs.shown.front();
        EXPECT_EQ (chooser.kind, "save");
        EXPECT_EQ (chooser.title, "Save as");
        EXPECT_EQ (chooser.initialFile, expectedTarget);
        EXPECT_EQ (chooser.filePatterns, c.pattern);

        const auto buttonLine = capture.indexOf (c.diagnosticLine);
        ASSERT_GE (buttonLine, 0);
        // The path must be logged after the button's line, and the processed sample count on the
        // very next line after the path.
        const auto pathLine =
            capture.indexOf (expectedTarget.getFullPathName().toStdString(), buttonLine + 1);
        ASSERT_GT (pathLine, buttonLine);
        EXPECT_EQ (capture.indexOf (std::to_string (harness.processed.getNumSamples()), pathLine + 1),
                   pathLine + 1);

        expectFileHolds (expectedTarget, c.format, c.bits, c.sampleRate, harness.processed);
        EXPECT_FALSE (harness.scene.isVisible());
        // Only the new file and the source remain; sorted, "song.tarnwell.wav" comes before
        // "song.wav" because t comes before w.
        EXPECT_EQ (harness.filesInMusic(), juce::StringArray (juce::String ("song") + c.suffix, "song.wav"));
    }
}

TEST (SaveScene, TheChosenRateConvertsTheFileAndIsReported)
{
    const struct
    {
        const char* caption;
        std::optional<int> rate;
    } cases[] = {{"48 kHz", 48000}, {"96 kHz", 96000}, {"44.1 kHz", 44100}, {"SOURCE", std::nullopt}};

    // One second of audio at 44.1 kHz, so each expected length below equals the target rate in
    // samples.
    SaveHarness harness (2, 44100.0, 44100);
    std::vector<std::optional<int>> reported;
    // Each report is recorded, so the count at the end shows one report per rate press and none
    // from the saves.
    harness.scene.onOutputRateChanged = [&] (std::optional<int> rate) { reported.push_back (rate); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        harness.press (c.caption);
        EXPECT_EQ (harness.scene.getOutputRate(), c.rate);
        ASSERT_EQ (reported.back(), c.rate);
        EXPECT_TRUE (harness.button (c.caption).selected);

        const auto target = harness.music.getChildFile (juce::String ("at ") + c.caption + ".wav");
        harness.dialogs.fileAnswers.push_back (target);
        // Each rate is checked by a 24-bit WAV save to a file of its own.
        harness.press ("WAVE 24bit");

        const auto written = test::readAudioFile (target);
        const auto rate = (double) c.rate.value_or (44100);
        EXPECT_EQ (written.sampleRate, rate);
        // SOURCE keeps 44100 samples; other rates scale them: 96 kHz gives 96000.
        EXPECT_EQ (written.audio.getNumSamples(), (int) std::lround (44100 * rate / 44100.0));
        // 10^(−1/20) is about 0.891, so the conversion must not lift any sample above −1 dBFS.
        EXPECT_LE (written.audio.getMagnitude (0, written.audio.getNumSamples()),
                   std::pow (10.0f, -1.0f / 20.0f));
        // A successful save hides the scene, so it is shown again before the next rate button is
        // pressed.
        harness.scene.setVisible (true);
    }
    EXPECT_EQ (reported.size(), std::size (cases));
}

TEST (SaveScene, TheButtonDecidesTheFormatWhateverExtensionTheNameHas)
{
    const struct
    {
        const char* caption;
        const char* fileName;
        AudioFileFormat format;
        int bits;
    } cases[] = {
        {"WAVE 24bit", "mix.aif", AudioFileFormat::wav, 24},
        {"AIFF 16bit", "mix.wav", AudioFileFormat::aiff, 16},
        {"WAVE 16bit", "mix", AudioFileFormat::wav, 16},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        SaveHarness harness;
        // The extension disagrees with the button or is missing, yet the file is read from exactly
        // that path in the button's format: the scene neither renames the file nor takes the
        // format from its extension.
        const auto target = harness.music.getChildFile (c.fileName);
        harness.dialogs.fileAnswers.push_back (target);

        harness.press (c.caption);

        expectFileHolds (target, c.format, c.bits, 44100.0, harness.processed);
    }
}

TEST (SaveScene, OverwritingALongerFileLeavesExactlyTheNewAudio)
{
    SaveHarness harness;
    const auto target = harness.music.getChildFile ("master.wav");
    // The existing file, 50000 stereo 24-bit samples, is far larger than the new one, so any old
    // bytes left behind would show in the size.
    test::writeAudioFile (target, test::makeTestSignal (2, 50000, 44100.0, 0.5f, 3), 44100.0, 24);
    const auto oldSize = target.getSize();
    harness.dialogs.fileAnswers.push_back (target);

    harness.press ("WAVE 16bit");

    EXPECT_LT (target.getSize(), oldSize);
    expectFileHolds (target, AudioFileFormat::wav, 16, 44100.0, harness.processed);
    // Exactly two files means nothing was left beside the target.
    EXPECT_EQ (harness.filesInMusic(), juce::StringArray ({"master.wav", "song.wav"}));
}

TEST (SaveScene, CancellingTheDialogWritesNothingAndKeepsTheScreenOpen)
{
    SaveHarness harness;
    const auto before = harness.filesInMusic();
    const test::DiagnosticCapture capture;

    // No file answer is queued, which this test uses as the user cancelling the chooser.
    harness.press ("AIFF 24bit");

    ASSERT_EQ (harness.dialogs.shown.size(), (size_t) 1);
    // Only the button's own line is logged; no path and no failure line follow a cancel.
    EXPECT_EQ (capture.lines(), std::vector<std::string>{"btn: save aiff"});
    EXPECT_EQ (harness.filesInMusic(), before);
    EXPECT_TRUE (harness.scene.isVisible());
}

TEST (SaveScene, AFailedWriteNamesTheFileAndReasonLeavesNoFileAndKeepsTheScreenOpen)
{
    enum class Cause
    {
        missingFolder,
        parentIsAFile,
        targetIsAFolder,
        diskFull,
        invalidSampleRate
    };

    const struct
    {
        const char* name;
        Cause cause;
        const char* target; // relative to the music folder
    } cases[] = {
        {"missing folder", Cause::missingFolder, "gone/out.wav"},
        {"parent is a file", Cause::parentIsAFile, "song.wav/out.wav"},
        {"target is a folder", Cause::targetIsAFolder, "album"},
        {"disk full", Cause::diskFull, "out.wav"},
        {"no writer for the rate", Cause::invalidSampleRate, "out.wav"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One second of stereo audio at 44.1 kHz, far more than the 4096 bytes the disk-full case
        // lets a file grow to.
        SaveHarness harness (2, 44100.0, 44100);
        // The folder is made before the listing below, so it counts as already there and only a
        // new file would show up.
        if (c.cause == Cause::targetIsAFolder)
            harness.music.getChildFile ("album").createDirectory();
        // A rate of zero on the processor is the case named "no writer for the rate".
        if (c.cause == Cause::invalidSampleRate)
            harness.processor.sampleRate = 0.0;

        const auto target = harness.music.getChildFile (c.target);
        const auto before = harness.filesInMusic();
        harness.dialogs.fileAnswers.push_back (target);
        const test::DiagnosticCapture capture;

        {
            // The size limit lives only inside this block, so the checks after the press run
            // without it.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.cause == Cause::diskFull)
                limit = std::make_unique<FileSizeLimit> (4096);
            harness.press ("WAVE 24bit");
        }

        // The chooser and then the failure box make two dialogs.
        ASSERT_EQ (harness.dialogs.shown.size(), (size_t) 2);
        const auto& box = harness.dialogs.shown.back();
        EXPECT_EQ (box.kind, "message");
        EXPECT_EQ (box.icon, UserDialogs::Icon::warning);
        EXPECT_EQ (box.title, "Save failed");
        EXPECT_TRUE (box.message.contains (target.getFullPathName())) << box.message;
        // The reason is what follows the first blank line of the message, and the same reason must
        // be logged after "save failed: ".
        const auto reason = box.message.fromFirstOccurrenceOf ("\n\n", false, false).trim();
        EXPECT_TRUE (reason.isNotEmpty()) << box.message;
        EXPECT_TRUE (capture.contains (("save failed: " + reason).toStdString()));

        // Not even a partial file may remain, and the scene stays open for another try.
        EXPECT_EQ (harness.filesInMusic(), before);
        EXPECT_TRUE (harness.scene.isVisible());
    }
}

TEST (SaveScene, AFailedWriteLeavesTheExistingFileUntouched)
{
    SaveHarness harness;
    const auto target = harness.music.getChildFile ("master.aif");
    // An existing 80000-sample stereo 24-bit AIFF, far larger than the 8 kB limit, so the new
    // write must fail part way.
    test::writeAudioFile (target, test::makeTestSignal (2, 80000, 44100.0, 0.5f, 3), 44100.0, 24);
    juce::MemoryBlock original;
    ASSERT_TRUE (target.loadFileAsData (original));
    harness.dialogs.fileAnswers.push_back (target);

    {
        // The new file cannot grow beyond 8 kB, as on a full disk.
        const FileSizeLimit limit (8192);
        harness.press ("AIFF 24bit");
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    // Byte for byte equal: the failed write must neither truncate nor partly overwrite the old
    // file.
    EXPECT_EQ (after, original);
    EXPECT_EQ (harness.filesInMusic(), juce::StringArray ({"master.aif", "song.wav"}));
    EXPECT_EQ (harness.dialogs.shown.back().title, "Save failed");
}

TEST (SaveScene, WithoutProcessedAudioNoFileIsAskedFor)
{
    SaveHarness harness;
    // An empty buffer leaves nothing to save; the scene warns instead of opening the chooser.
    harness.processor.replaceProcessedBuffer (std::make_shared<juce::AudioBuffer<float>>());

    harness.press ("WAVE 24bit");

    ASSERT_EQ (harness.dialogs.shown.size(), (size_t) 1);
    EXPECT_EQ (harness.dialogs.shown.front().kind, "message");
    EXPECT_EQ (harness.dialogs.shown.front().icon, UserDialogs::Icon::warning);
    EXPECT_TRUE (harness.scene.isVisible());
}

TEST (SaveScene, DisabledButtonsDoNothing)
{
    for (const bool disableWholeScene : {false, true})
    {
        SCOPED_TRACE (disableWholeScene ? "scene disabled" : "button disabled");
        SaveHarness harness;
        if (disableWholeScene)
            harness.scene.setEnabled (false);
        else
            harness.button ("WAVE 16bit").setEnabled (false);
        const test::DiagnosticCapture capture;

        // press calls mouseDown directly rather than through a window, so the refusal has to come
        // from the button or the scene itself.
        harness.press ("WAVE 16bit");

        EXPECT_TRUE (harness.dialogs.shown.empty());
        // Not even the button's diagnostic line is logged.
        EXPECT_TRUE (capture.lines().empty());
        EXPECT_TRUE (harness.scene.isVisible());
    }
}

TEST (SaveScene, PressesOnTheBackgroundAndTheCloseButtonCloseTheScreenButPressesOnFormatButtonsDoNot)
{
    // Points in the gaps between buttons, such as (399, 185) between the two columns and (347,
    // 200) between the first two rows, count as background and close the screen, as do the corners
    // and (764, 36); points inside format buttons leave it open.
    const struct
    {
        juce::Point<int> point;
        bool closes;
    } cases[] = {
        {{5, 5}, true},    {{400, 100}, true},  {{795, 395}, true},  {{399, 185}, true},  {{347, 200}, true},
        {{764, 36}, true}, {{300, 176}, false}, {{500, 196}, false}, {{347, 210}, false}, {{450, 225}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.point.toString());
        // A fresh harness for each point, since a press that closes the scene would spoil the next
        // one.
        SaveHarness harness;

        test::pressAt (harness.scene, c.point);

        EXPECT_EQ (harness.scene.isVisible(), !c.closes);
    }
}

TEST (SaveScene, TheCloseButtonLeavesADisabledScreenOpen)
{
    SaveHarness harness;
    auto* close = test::findChild<TWCloseButton> (harness.scene);
    ASSERT_NE (close, nullptr);
    harness.scene.setEnabled (false);

    // The press at (16, 16) goes straight to the close button; with the scene disabled the scene
    // must stay visible.
    close->mouseDown (test::makeMouseEvent (*close, {16.0f, 16.0f}, {16.0f, 16.0f}));

    EXPECT_TRUE (harness.scene.isVisible());
}

} // namespace tarnwell

/*
 * Writes a mastered buffer to an audio file and leaves the target untouched until the new file is
 * complete. writeFile checks the request, then writes into a hidden temporary file beside the
 * target through a JUCE writer. For WAV it then lets Rf64Header promote the header, for FLAC it
 * adds the recipe to the closed file, and only after that does it rename the temporary over the
 * target. Samples go in blocks: 32-bit output as floats, other depths quantised to integers. Any
 * failure returns a Result that names the target.
 */
#include "audiofiles/AudioFileExport.h"

#include "audiofiles/ContainerLimit.h"
#include "audiofiles/EmbeddedRecipe.h"
#include "audiofiles/RecipeText.h"
#include "audiofiles/Rf64Header.h"
#include "audiofiles/UnfinishedFiles.h"
#include "common/OutputFileTypes.h"

#include "outputstage/Quantiser.h"
#include "passes/TrackLength.h"
#include "passes/TrackMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tarnwell
{

namespace
{
    /** Lets a writer own its stream while the file stream stays with the caller,
        who can then flush it and read its status after the writer has finished
        the header: a write error that surfaces only when the last buffered bytes
        reach the disk would otherwise go unnoticed. */
    class StreamForwarder final : public juce::OutputStream
    {
    public:
        // A JUCE writer deletes the stream it is given when it is destroyed; handing it this
        // forwarder instead of the file keeps the FileOutputStream alive for the checks made after
        // the header.
        explicit StreamForwarder (juce::OutputStream& destination)
            : target (destination)
        {
        }

        void flush() override { target.flush(); }
        bool setPosition (juce::int64 position) override { return target.setPosition (position); }
        juce::int64 getPosition() override { return target.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

    private:
        juce::OutputStream& target;
    };

    /** FLAC's usual compression level: the size a user expects, at a fraction
        of the highest level's time. */
    constexpr int flacCompressionLevel = 5;
    // Frames per channel in each block handed to the writer, and also the size of each channel's
    // integer buffer.
    constexpr int framesPerBlock = 8192;

    // Progress is the number of frames written over the track's length: 8192 of 81920 gives 0.1.
    void reportWritten (std::atomic<float>* progress, juce::int64 written, int length)
    {
        if (progress != nullptr)
            progress->store ((float) ((double) written / (double) length));
    }

    /** Quantises block by block and hands JUCE's writer integers in its 32-bit
        convention; its own float path would truncate rather than round. */
    bool writeIntegers (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer,
                        double sampleRate, const OutputSettings& settings, std::atomic<float>* progress)
    {
        const int channels = buffer.getNumChannels();
        const int length = buffer.getNumSamples();
        // JUCE's integer writers take samples left-aligned in 32 bits: at 24 bits the shift is 8,
        // and a quantised value of 1 becomes 256.
        const int shift = 32 - settings.bitsPerSample;
        // The seed comes from the settings, the rate and the length only.
        Quantiser quantiser (channels, settings.bitsPerSample, settings.dithers(),
                             Quantiser::seedFor (settings, sampleRate, length));

        juce::HeapBlock<int> block ((size_t) channels * framesPerBlock);
        // One pointer per channel plus a trailing null, since JUCE's write reads channel pointers
        // until it meets a null.
        std::vector<const int*> pointers ((size_t) channels + 1, nullptr);
        for (int ch = 0; ch < channels; ++ch)
            pointers[(size_t) ch] = block.get() + (size_t) ch * framesPerBlock;

        return TrackLength::forEachPiece (
            length, framesPerBlock,
            [&] (int start, int count)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* integers = block.get() + (size_t) ch * framesPerBlock;
                    quantiser.quantise (ch, buffer.getReadPointer (ch, start), integers, count);
                    // Shifted as unsigned, so negative samples move their bits without a signed
                    // left shift.
                    for (int i = 0; i < count; ++i)
                        integers[i] = (int) ((juce::uint32) integers[i] << shift);
                }
                // A refused write ends the piece with false, which writeInto reports only after
                // the header has been completed.
                if (!writer.write (pointers.data(), count))
                    return false;
                TrackMemory::boundResident();
                reportWritten (progress, start + count, length);
                return true;
            });
    }

    /** Hands the writer the buffer's floats block by block: given the whole
        track at once, JUCE's WAV writer would copy it into one more buffer of
        the track's length. */
    bool writeFloats (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer,
                      std::atomic<float>* progress)
    {
        const int length = buffer.getNumSamples();
        return TrackLength::forEachPiece (length, framesPerBlock,
                                          [&] (int start, int count)
                                          {
                                              // The writer converts the floats itself, one block
                                              // per call.
                                              if (!writer.writeFromAudioSampleBuffer (buffer, start, count))
                                                  return false;
                                              TrackMemory::boundResident();
                                              reportWritten (progress, start + count, length);
                                              return true;
                                          });
    }

    juce::Result checkRequest (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, AudioFileFormat format, int bitsPerSample)
    {
        // The checks run in this order and the first failure is returned before any file is
        // created.
        if (buffer.getNumChannels() == 0)
            return juce::Result::fail ("There is no audio to write.");

        if (!OutputFileTypes::supports (format, bitsPerSample))
            return juce::Result::fail (OutputFileTypes::labelOf (format) + " files cannot be written with " +
                                       juce::String (bitsPerSample) + " bits.");

        // NaN and infinite rates fail here, as do zero and negative ones.
        if (!std::isfinite (sampleRate) || sampleRate <= 0.0)
            return juce::Result::fail ("The sample rate " + juce::String (sampleRate) + " is not valid.");

        if (const auto fits = ContainerLimit::check (format, buffer.getNumSamples(), buffer.getNumChannels(),
                                                     bitsPerSample);
            fits.failed())
            return fits;

        if (const auto fits = TrackLength::checkMaster (buffer.getNumSamples(), sampleRate); fits.failed())
            return fits;

        if (target.isDirectory())
            return juce::Result::fail (target.getFullPathName() + " is a folder.");

        if (!target.getParentDirectory().isDirectory())
            return juce::Result::fail ("The folder " + target.getParentDirectory().getFullPathName() +
                                       " does not exist.");

        return juce::Result::ok();
    }

    juce::Result writeInto (juce::FileOutputStream& file, const juce::AudioBuffer<float>& buffer,
                            double sampleRate, const OutputSettings& settings, const juce::String& recipeText,
                            std::atomic<float>* progress)
    {
        const auto format = settings.format;
        const int bitsPerSample = settings.bitsPerSample;
        const auto audioFormat = AudioFileExport::createFormat (format);
        auto forwarder = std::make_unique<StreamForwarder> (file);
        // Only FLAC is given a quality index; the other formats get 0.
        const int quality = format == AudioFileFormat::flac ? flacCompressionLevel : 0;
        // The recipe goes in here as WAV metadata; AIFF gets it appended after writing, and FLAC
        // gets it on the closed file.
        const auto metadata = format == AudioFileFormat::wav && recipeText.isNotEmpty()
                                  ? EmbeddedRecipe::wavMetadata (recipeText)
                                  : juce::StringPairArray();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            audioFormat->createWriterFor (forwarder.get(), sampleRate, (unsigned int) buffer.getNumChannels(),
                                          bitsPerSample, metadata, quality));

        // When no writer is made, the forwarder is still owned here and freed on return, and the
        // file stream stays open for the caller.
        if (writer == nullptr)
            return juce::Result::fail ("No " + OutputFileTypes::labelOf (format) + " writer accepts " +
                                       juce::String (buffer.getNumChannels()) + " channels at " +
                                       juce::String (bitsPerSample) + " bits.");

        // Released only once a writer exists, so exactly one owner deletes the forwarder.
        forwarder.release(); // the writer owns it now
        const bool written = bitsPerSample == 32
                                 ? writeFloats (*writer, buffer, progress)
                                 : writeIntegers (*writer, buffer, sampleRate, settings, progress);
        // Destroying the writer writes the final header, which must happen before the flush and
        // the status check below.
        writer.reset(); // completes the header

        // Flushing after the header makes an error in the last buffered bytes show in the stream's
        // status, and that status is reported ahead of a failed sample write.
        file.flush();
        if (file.getStatus().failed())
            return file.getStatus();

        if (!written)
            return juce::Result::fail ("The audio could not be written; the disk may be full.");

        // Appended after the header is final, to the stream that is still open.
        if (format == AudioFileFormat::aiff && recipeText.isNotEmpty())
            return EmbeddedRecipe::appendToAiff (file, recipeText);
        return juce::Result::ok();
    }
} // namespace

std::unique_ptr<juce::AudioFormat> AudioFileExport::createFormat (AudioFileFormat format)
{
    switch (format)
    {
        case AudioFileFormat::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case AudioFileFormat::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case AudioFileFormat::wav:
            break;
    }
    // Any value other than AIFF or FLAC produces WAV.
    return std::make_unique<juce::WavAudioFormat>();
}

std::unique_ptr<juce::AudioFormatReader> AudioFileExport::createReader (const juce::File& file,
                                                                        AudioFileFormat format)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;

    // The format is the caller's choice and is not detected from the file's contents.
    std::unique_ptr<juce::AudioFormatReader> reader (
        createFormat (format)->createReaderFor (stream.get(), true));
    if (reader != nullptr)
        stream.release(); // the reader owns it now
    return reader;
}

juce::Result AudioFileExport::write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                     const juce::File& target, const OutputSettings& settings)
{
    // No recipe and no progress, so nothing is embedded.
    return writeFile (buffer, sampleRate, target, settings, {}, nullptr);
}

juce::Result AudioFileExport::write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                     const juce::File& target, const Recipe& recipe,
                                     std::atomic<float>* progress)
{
    // The recipe's own output settings decide the format, depth and dither, and its text is
    // embedded in the file.
    return writeFile (buffer, sampleRate, target, recipe.output, RecipeText::write (recipe), progress);
}

juce::Result AudioFileExport::writeFile (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                         const juce::File& target, const OutputSettings& settings,
                                         const juce::String& recipeText, std::atomic<float>* progress)
{
    if (const auto request =
            checkRequest (buffer, sampleRate, target, settings.format, settings.bitsPerSample);
        request.failed())
        return request;

    // Deleted by its destructor unless it has been renamed over the target,
    // and by a signal that ends the program (when it asks for that).
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const UnfinishedFiles::Entry unfinished (temporary.getFile());

    {
        // The stream lives only in this block, so the file is closed before it is promoted, edited
        // or renamed.
        juce::FileOutputStream file (temporary.getFile());
        if (!file.openedOk())
            return juce::Result::fail ("Cannot write to " + target.getParentDirectory().getFullPathName() +
                                       ": " + file.getStatus().getErrorMessage());

        if (const auto result = writeInto (file, buffer, sampleRate, settings, recipeText, progress);
            result.failed())
            return juce::Result::fail ("Writing " + target.getFullPathName() +
                                       " failed: " + result.getErrorMessage());
    }

    // Runs on the closed temporary file, and only for WAV.
    if (settings.format == AudioFileFormat::wav)
        if (const auto promoted = Rf64Header::promoteIfLarger (temporary.getFile()); promoted.failed())
            return juce::Result::fail ("Writing " + target.getFullPathName() +
                                       " failed: " + promoted.getErrorMessage());

    // libFLAC edits a closed file.
    if (settings.format == AudioFileFormat::flac && recipeText.isNotEmpty())
        if (const auto added = EmbeddedRecipe::addToFlac (temporary.getFile(), recipeText); added.failed())
            return juce::Result::fail ("Writing " + target.getFullPathName() +
                                       " failed: " + added.getErrorMessage());

    // Until this line the target is unchanged; every earlier return leaves it as it was, and the
    // temporary is deleted with its owner.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName() + " with the new file.");

    return juce::Result::ok();
}

} // namespace tarnwell

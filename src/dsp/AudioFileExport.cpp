/*
 * Checks a request, then writes a float buffer through JUCE's WAV or AIFF writer into a hidden
 * temporary file beside the target, and renames that file over the target only when every step has
 * worked. write runs checkRequest, opens the temporary file and hands its stream to writeInto.
 * writeInto wraps the stream in StreamForwarder, so the writer can own and delete a stream without
 * taking the file with it. Once the writer is destroyed, the file stream is flushed and its status
 * read, so late disk errors still fail the call. Every early return leaves the temporary file for
 * its destructor to remove.
 */
#include "dsp/AudioFileExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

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
        // Holds only a reference, so destination must outlive the forwarder; in writeInto the
        // FileOutputStream lives in write's scope, beyond the writer.
        explicit StreamForwarder (juce::OutputStream& destination)
            : target (destination)
        {
        }

        void flush() override { target.flush(); }
        bool setPosition (juce::int64 position) override { return target.setPosition (position); }
        juce::int64 getPosition() override { return target.getPosition(); }
        // Every call passes straight through, so seeks and writes the writer makes act directly on
        // the real file.
        bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

    private:
        juce::OutputStream& target;
    };

    // Any format other than aiff, wav included, gets the WAV writer.
    std::unique_ptr<juce::AudioFormat> createFormat (AudioFileFormat format)
    {
        if (format == AudioFileFormat::aiff)
            return std::make_unique<juce::AiffAudioFormat>();
        return std::make_unique<juce::WavAudioFormat>();
    }

    // Checks run in order and the first failure is returned, so an empty buffer is reported before
    // an unsupported bit depth. A sample rate that is NaN, infinite, zero or negative is refused,
    // and so is a target whose parent folder is missing.
    juce::Result checkRequest (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, AudioFileFormat format, int bitsPerSample)
    {
        if (buffer.getNumChannels() == 0)
            return juce::Result::fail ("There is no audio to write.");

        if (!AudioFileExport::supports (format, bitsPerSample))
            return juce::Result::fail (AudioFileExport::nameOf (format) + " files cannot be written with " +
                                       juce::String (bitsPerSample) + " bits.");

        if (!std::isfinite (sampleRate) || sampleRate <= 0.0)
            return juce::Result::fail ("The sample rate " + juce::String (sampleRate) + " is not valid.");

        if (target.isDirectory())
            return juce::Result::fail (target.getFullPathName() + " is a folder.");

        if (!target.getParentDirectory().isDirectory())
            return juce::Result::fail ("The folder " + target.getParentDirectory().getFullPathName() +
                                       " does not exist.");

        return juce::Result::ok();
    }

    juce::Result writeInto (juce::FileOutputStream& file, const juce::AudioBuffer<float>& buffer,
                            double sampleRate, AudioFileFormat format, int bitsPerSample)
    {
        const auto audioFormat = createFormat (format);
        auto forwarder = std::make_unique<StreamForwarder> (file);
        // No metadata is passed and the quality option index is 0.
        std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
            forwarder.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));

        // When no writer is made, forwarder still owns the wrapper and deletes it on return, while
        // the file itself stays with the caller.
        if (writer == nullptr)
            return juce::Result::fail ("No " + AudioFileExport::nameOf (format) + " writer accepts " +
                                       juce::String (buffer.getNumChannels()) + " channels at " +
                                       juce::String (bitsPerSample) + " bits.");

        forwarder.release(); // the writer owns it now
        // The result is held back, so the header is still completed and the stream status checked
        // before a failed write is reported.
        const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset(); // completes the header

        // Flushing after the writer is gone pushes the last buffered bytes to disk. A failure
        // there shows only in getStatus, and it is reported ahead of written because its message
        // carries the system's reason.
        file.flush();
        if (file.getStatus().failed())
            return file.getStatus();

        if (!written)
            return juce::Result::fail ("The audio could not be written; the disk may be full.");

        return juce::Result::ok();
    }
} // namespace

// AIFF takes 16 or 24 bits, and WAV also takes 32. Any other depth is refused, so supports (wav,
// 8) is false.
bool AudioFileExport::supports (AudioFileFormat format, int bitsPerSample)
{
    if (format == AudioFileFormat::aiff)
        return bitsPerSample == 16 || bitsPerSample == 24;
    return bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}

juce::String AudioFileExport::nameOf (AudioFileFormat format)
{
    return format == AudioFileFormat::aiff ? "AIFF" : "WAV";
}

juce::Result AudioFileExport::write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                     const juce::File& target, AudioFileFormat format, int bitsPerSample)
{
    if (const auto request = checkRequest (buffer, sampleRate, target, format, bitsPerSample);
        request.failed())
        return request;

    // Deleted by its destructor unless it has been renamed over the target.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        // The stream lives in this inner block, so it is destroyed, closing the file, before the
        // temporary is renamed over target.
        juce::FileOutputStream file (temporary.getFile());
        // The message names the target's folder because that is where the temporary file is
        // created.
        if (!file.openedOk())
            return juce::Result::fail ("Cannot write to " + target.getParentDirectory().getFullPathName() +
                                       ": " + file.getStatus().getErrorMessage());

        if (const auto result = writeInto (file, buffer, sampleRate, format, bitsPerSample); result.failed())
            return juce::Result::fail ("Writing " + target.getFullPathName() +
                                       " failed: " + result.getErrorMessage());
    }

    // Only this step changes target; every earlier return leaves the old file as it was.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName() + " with the new file.");

    return juce::Result::ok();
}

} // namespace tarnwell

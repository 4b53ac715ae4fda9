/*
 * Estimates the bytes a load or a processing job will need from fixed per-sample costs, and turns
 * an estimate into a refusal message when it is larger than the memory the system reports as
 * available. checkLoad first rejects files too long to read, then sizes the load from the reader's
 * frame count times its channels. checkProcessing takes a figure the caller worked out with
 * forProcessing. When available memory cannot be determined, the memory check passes.
 */
#include "engine/JobMemory.h"

#include "audiofiles/AudioFileLoader.h"
#include "common/AvailableMemory.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    // Decimal units with one decimal place: 388,962,000 bytes reads "389.0 MB", and 1,500,000,000
    // reads "1.5 GB".
    juce::String sizeText (juce::int64 bytes)
    {
        if (bytes >= 1'000'000'000)
            return juce::String ((double) bytes / 1.0e9, 1) + " GB";
        return juce::String ((double) bytes / 1.0e6, 1) + " MB";
    }

    juce::int64 bytesFor (juce::int64 samples, double perSample)
    {
        // Rounds up, so a fractional byte still counts: 15,876,000 samples at 4.1 gives
        // 65,091,600.
        return (juce::int64) std::ceil ((double) samples * perSample);
    }
} // namespace

juce::int64 JobMemory::forLoad (juce::int64 samples)
{
    return bytesFor (samples, loadBytesPerSample);
}

juce::int64 JobMemory::forProcessing (juce::int64 samples, juce::int64 referenceSamples, bool dropsResult)
{
    // Dropping the result frees 8 bytes per source sample. For a 3-minute stereo 44.1 kHz track
    // (15,876,000 samples) with no reference, 388,962,000 minus 127,008,000 gives 261,954,000.
    const auto freed = dropsResult ? bytesFor (samples, resultBytesPerSample) : 0;
    return bytesFor (samples, processingBytesPerSample) +
           bytesFor (referenceSamples, referenceBytesPerSample) - freed;
}

juce::Result JobMemory::checkLoad (const juce::File& file)
{
    if (const auto length = AudioFileLoader::checkLength (file); length.failed())
        return juce::Result::fail (file.getFileName() + " " + length.getErrorMessage() + ".");

    const auto reader = AudioFileLoader::openReader (file);
    // An unreadable header is not refused here; the load itself then fails and reports it.
    if (reader == nullptr)
        return juce::Result::ok();
    return check (forLoad (AudioFileLoader::framesToRead (*reader, file) * reader->numChannels),
                  "Loading this file");
}

juce::Result JobMemory::checkProcessing (juce::int64 needed)
{
    return check (needed, "Processing this track");
}

juce::String JobMemory::dropResultQuestion (juce::int64 neededKeeping)
{
    // An unknown figure is shown as 0 MB.
    const auto available = AvailableMemory::bytes().value_or (0);
    return "Processing this track needs about " + sizeText (neededKeeping) +
           " of memory while the previous master (B) is kept, and " + sizeText (available) +
           " is available: it would not fit. Without the previous master it would.\n\n"
           "Drop the previous master and process?";
}

juce::Result JobMemory::check (juce::int64 needed, const juce::String& job)
{
    const auto available = AvailableMemory::bytes();
    // With no figure from the system there is nothing to compare against, so the job is allowed.
    if (!available.has_value() || needed <= *available)
        return juce::Result::ok();

    return juce::Result::fail (job + " needs about " + sizeText (needed) + " of memory, and " +
                               sizeText (*available) + " is available: it would not fit.\n\n" +
                               "tarnwell-master masters files of any length in bounded memory: "
                               "tarnwell-master INPUT OUTPUT");
}

} // namespace tarnwell

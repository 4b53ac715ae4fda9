/*
 * Keeps the reference in a slot filled by a single worker thread. load, clear and setPlaybackRate
 * each stop and join the worker under controlMutex before they change pendingFile or playbackRate,
 * then may start a new worker that works on copies of them. The worker either reads, analyses and
 * converts a pending file, or converts the current reference again for a new rate, and then
 * publishes a new Loaded or records an error. stopRequested makes a superseded worker drop what it
 * made, and fileSettled tells the next stop or wait that the pending file is finished, so it is
 * not read again.
 */
#include "engine/ReferenceSlot.h"

#include "analysis/TrackAnalyser.h"
#include "audiofiles/AudioFileLoader.h"
#include "common/DiagnosticLog.h"
#include "outputstage/SampleRateConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <new>

namespace tarnwell
{

ReferenceSlot::~ReferenceSlot()
{
    const std::scoped_lock lock (controlMutex);
    stopWorker();
}

juce::String ReferenceSlot::unreadableMessage (const juce::String& fullPath)
{
    return "This reference could not be read as audio:\n" + fullPath;
}

void ReferenceSlot::load (const juce::File& file)
{
    const std::scoped_lock lock (controlMutex);
    // Joining first keeps a single worker writing current, so an older read can never publish
    // after this newer request.
    stopWorker();
    pendingFile = file;
    startWorker();
}

void ReferenceSlot::clear()
{
    const std::scoped_lock lock (controlMutex);
    stopWorker();
    pendingFile.reset();
    {
        const std::scoped_lock errorLock (errorMutex);
        lastError.clear();
    }
    // Publishing null also bumps the revision, so pollers notice that the reference has gone.
    publish (nullptr);
}

void ReferenceSlot::setPlaybackRate (double rate)
{
    const std::scoped_lock lock (controlMutex);
    // At the same rate there is nothing to convert, and a read under way goes on undisturbed.
    if (rate == playbackRate)
        return;

    stopWorker();
    playbackRate = rate;
    const auto loaded = current.load();
    // A read stopped here left fileSettled false, so its file is read again at the new rate.
    // Otherwise only a reference at another rate is converted again, e.g. one at 48000 Hz when the
    // rate becomes 44100.
    if (pendingFile.has_value() || (loaded != nullptr && loaded->playbackRate != rate))
        startWorker();
}

juce::String ReferenceSlot::getLastError() const
{
    const std::scoped_lock lock (errorMutex);
    return lastError;
}

void ReferenceSlot::waitUntilIdle()
{
    const std::scoped_lock lock (controlMutex);
    if (worker.joinable())
        worker.join();
    if (fileSettled.exchange (false))
        pendingFile.reset();
}

void ReferenceSlot::stopWorker()
{
    stopRequested.store (true);
    if (worker.joinable())
        worker.join();
    stopRequested.store (false);
    // A file already published or refused is forgotten, so a later restart only converts current
    // again.
    if (fileSettled.exchange (false))
        pendingFile.reset();
}

void ReferenceSlot::startWorker()
{
    busy.store (true);
    // The thread gets copies, so later changes to pendingFile or playbackRate under the lock never
    // reach a running worker.
    worker = std::thread ([this, file = pendingFile, rate = playbackRate] { work (file, rate); });
}

void ReferenceSlot::work (std::optional<juce::File> file, double rate)
{
    try
    {
        if (file.has_value())
        {
            juce::String error;
            auto loaded = read (*file, rate, error);
            // A stopped worker publishes nothing and leaves the file unsettled, since a newer
            // request now owns the slot.
            if (!stopRequested.load())
            {
                if (loaded != nullptr)
                    publish (std::move (loaded));
                else
                    fail (error);
                fileSettled.store (true);
            }
        }
        else if (const auto loaded = current.load(); loaded != nullptr)
        {
            // Converts a copy rather than the published one, which readers may still hold. If the
            // conversion fails or is stopped, the old reference stays.
            auto converted = std::make_shared<Loaded> (*loaded);
            if (convertFor (*converted, rate) && !stopRequested.load())
                publish (std::move (converted));
        }
    }
    catch (const std::bad_alloc&)
    {
        if (!stopRequested.load())
        {
            fail ("There is not enough memory for this reference.");
            fileSettled.store (true);
        }
    }
    busy.store (false);
}

ReferenceSlot::LoadedPtr ReferenceSlot::read (const juce::File& file, double rate, juce::String& error) const
{
    auto loaded = std::make_shared<Loaded>();
    loaded->names = LoadedFileNames::of (file);
    // Set first, so that each early return below reports the file as unreadable.
    error = unreadableMessage (loaded->names.fullPath);

    if (AudioFileLoader::checkInput (file).failed())
        return nullptr;
    const auto reader = AudioFileLoader::openReader (file);
    if (reader == nullptr)
        return nullptr;

    loaded->sampleRate = reader->sampleRate;
    loaded->channels = (int) reader->numChannels;
    loaded->length = (int) AudioFileLoader::framesToRead (*reader, file);
    auto audio = std::make_shared<juce::AudioBuffer<float>> (loaded->channels, loaded->length);

    // In pieces, so that a new request stops the read between two of them.
    if (!AudioFileLoader::readInPieces (*reader, *audio, loaded->length,
                                        [this] { return stopRequested.load(); }))
        return nullptr;

    // The analysis uses the file at its own rate, before any conversion.
    auto analysis = TrackAnalyser::analyse (*audio, loaded->sampleRate, &stopRequested);
    if (!analysis.has_value())
    {
        error = "This reference could not be measured at " + juce::String (loaded->sampleRate, 0) +
                " Hz with " + juce::String (loaded->channels) + " channels:\n" + loaded->names.fullPath;
        return nullptr;
    }
    loaded->analysis = std::move (*analysis);
    loaded->audio = std::move (audio);

    if (!convertFor (*loaded, rate))
    {
        error = "This reference could not be converted to " + juce::String (rate, 0) + " Hz:\n" +
                loaded->names.fullPath;
        return nullptr;
    }
    return loaded;
}

bool ReferenceSlot::convertFor (Loaded& loaded, double rate) const
{
    // Until a source is loaded the reference plays at its own rate.
    if (rate <= 0.0 || rate == loaded.sampleRate || loaded.length == 0)
    {
        loaded.playback = loaded.audio;
        loaded.playbackRate = rate <= 0.0 ? loaded.sampleRate : rate;
        return true;
    }

    auto converted = SampleRateConverter::convert (*loaded.audio, loaded.sampleRate, rate, &stopRequested);
    if (!converted.has_value())
        return false;
    loaded.playback = std::make_shared<juce::AudioBuffer<float>> (std::move (*converted));
    loaded.playbackRate = rate;
    return true;
}

void ReferenceSlot::publish (LoadedPtr loaded)
{
    if (loaded != nullptr)
    {
        // Only a successful publish clears the error, so an error always describes a load that
        // left the reference as it was.
        const std::scoped_lock errorLock (errorMutex);
        lastError.clear();
    }
    current.store (std::move (loaded));
    revision.fetch_add (1);
}

void ReferenceSlot::fail (const juce::String& message)
{
    // The log takes one line per message, so newlines become spaces. current is left as it was.
    DiagnosticLog::line (message.replace ("\n", " "));
    {
        const std::scoped_lock lock (errorMutex);
        lastError = message;
    }
    revision.fetch_add (1);
}

} // namespace tarnwell

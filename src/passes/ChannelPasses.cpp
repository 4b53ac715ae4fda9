/*
 * Splits a stage's per-channel passes between the calling thread, which takes the even channels,
 * and one helper thread, which takes the odd ones, while keeping the shared JobProgress readable.
 * run wraps each channel's pass in a PassProgress, and only calling-thread passes publish their
 * position. When all channels are done, leaveProgressAsAfterLastChannel rewrites the fields to
 * what a run finishing on the last channel leaves. forEachChannel gives the helper the caller's
 * log prefix, mute state and TrackMemory, joins it, and then rethrows any failure. A thread-local
 * flag, cleared by CallingThreadOnly, keeps all work on one thread.
 */
#include "passes/ChannelPasses.h"

#include "common/DiagnosticLog.h"
#include "passes/TrackMemory.h"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace tarnwell
{

namespace
{
    // Per thread, so a guard on one thread does not stop helpers started from any other.
    thread_local bool helperAllowed = true;
} // namespace

// Saving the old value lets nested guards restore correctly.
ChannelPasses::CallingThreadOnly::CallingThreadOnly()
    : previous (std::exchange (helperAllowed, false))
{
}

ChannelPasses::CallingThreadOnly::~CallingThreadOnly()
{
    helperAllowed = previous;
}

ChannelPasses::ChannelPasses (JobProgress& p, int n, int channels, int rangeStart, int rangeEnd)
    : progress (p)
    , numSamples (n)
    , numChannels (channels)
    , start (rangeStart)
    , end (rangeEnd)
{
}

void ChannelPasses::run (const ChannelPassPlan& plan, const Pass& pass)
{
    // Called on the processing thread and, for the odd channels, on the helper thread.
    forEachChannel (numChannels,
                    [&] (int ch, bool onCallingThread)
                    {
                        // Left empty when the plan has no per-sample formula, so PassProgress then
                        // publishes passProgress alone.
                        std::function<float (float)> stageFormula;
                        if (plan.stageProgressPerSample)
                            stageFormula = [&plan, ch] (float position)
                            { return plan.stageProgressPerSample (position, ch); };

                        // Only the calling thread sets the text, so the screen names even channels
                        // only while the helper runs.
                        if (onCallingThread)
                            progress.setStageText (textFor (plan, ch));

                        PassProgress passProgress (progress, numSamples, onCallingThread, stageFormula);
                        pass (ch, passProgress);

                        // Example: 4 channels, ch 2, passProgress 0.5 gives 0.125 + 0.5 = 0.625.
                        if (onCallingThread && plan.stageProgressPerChannel)
                            progress.stageProgress.store (progress.passProgress.load() / (float) numChannels +
                                                          (float) ch / (float) numChannels);
                    });

    // The helper's odd channels never published anything, so the fields are set afresh for the
    // last channel.
    leaveProgressAsAfterLastChannel (plan);
}

juce::String ChannelPasses::textFor (const ChannelPassPlan& plan, int ch)
{
    return plan.numbered ? plan.stageText + juce::String (ch) : plan.stageText;
}

void ChannelPasses::leaveProgressAsAfterLastChannel (const ChannelPassPlan& plan)
{
    if (numChannels < 1)
        return;

    const int last = numChannels - 1;
    progress.setStageText (textFor (plan, last));

    float position = progress.passProgress.load();
    // With an empty range, the passProgress already stored is kept.
    if (start < end)
    {
        // This is the index the final block reports: start for runBackward, end - 1 for
        // runForward. Example: start 0, end 1000, 1000 samples, forward gives 0.999.
        position = (float) (plan.backwards ? start : end - 1) / (float) numSamples;
        progress.passProgress.store (position);
    }

    if (plan.stageProgressPerSample && start < end)
        progress.stageProgress.store (plan.stageProgressPerSample (position, last));

    if (plan.stageProgressPerChannel)
        progress.stageProgress.store (position / (float) numChannels + (float) last / (float) numChannels);
}

void ChannelPasses::forEachChannel (int channels, const std::function<void (int, bool)>& work)
{
    const auto runEvery = [&] (int first, bool onCallingThread)
    {
        for (int ch = first; ch < channels; ch += 2)
            work (ch, onCallingThread);
    };

    const auto runAllHere = [&]
    {
        for (int ch = 0; ch < channels; ++ch)
            work (ch, true);
    };

    // With one channel, or while a CallingThreadOnly lives, all channels run in order, each marked
    // as on the calling thread.
    if (channels < 2 || !helperAllowed)
    {
        runAllHere();
        return;
    }

    std::exception_ptr helperFailure;
    std::thread helper;

    try
    {
        // The lambda captures runEvery and helperFailure by reference, so they must outlive the
        // thread until the join below.
        helper = std::thread (
            [&, prefix = DiagnosticLog::currentPrefix(), muted = DiagnosticLog::isMuted(),
             memory = TrackMemory::current()]
            {
                const DiagnosticLog::ScopedPrefix samePrefix (prefix);
                const DiagnosticLog::ScopedMute sameMute (muted);
                // The helper's track-length buffers live where the calling thread's do.
                std::optional<TrackMemory::Use> sameMemory;
                if (memory != nullptr)
                    sameMemory.emplace (*memory);
                try
                {
                    runEvery (1, false);
                }
                catch (...)
                {
                    helperFailure = std::current_exception();
                }
            });
    }
    catch (const std::system_error&)
    {
        // No thread could start, so there is nothing to join and every channel runs here.
        runAllHere();
        return;
    }

    std::exception_ptr ownFailure;
    try
    {
        runEvery (0, true);
    }
    catch (...)
    {
        ownFailure = std::current_exception();
    }

    // The join comes before any rethrow, so the helper never outlives the locals it references.
    helper.join();

    // When both threads fail, the caller's exception is thrown and the helper's is dropped.
    if (ownFailure)
        std::rethrow_exception (ownFailure);
    if (helperFailure)
        std::rethrow_exception (helperFailure);
}

} // namespace tarnwell

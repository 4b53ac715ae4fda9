#pragma once

#include "passes/JobProgress.h"
#include "passes/PassProgress.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwell
{

/** How a stage reports its passes over the channels. */
struct ChannelPassPlan
{
    /** The stage text, followed by the channel number unless numbered is false. */
    juce::String stageText;
    bool numbered = true;

    /** Whether the pass runs from the end of the range to its start. */
    bool backwards = false;

    /** stageProgress for (passProgress, channel) after every sample, if set. */
    std::function<float (float, int)> stageProgressPerSample;

    /** Whether stageProgress := passProgress / Nch + ch / Nch after each channel. */
    bool stageProgressPerChannel = false;
};

/** Runs one stage's passes over the channels of the range, two channels at a
    time: the calling thread takes the even channels and a helper thread the odd
    ones. The channels of a stage never depend on each other, so the audio is the
    same as with one thread. The calling thread's channels show their progress;
    when all are done the progress fields are left as one pass after another
    leaves them. */
class ChannelPasses final
{
public:
    ChannelPasses (JobProgress& progress, int numSamples, int numChannels, int start, int end);

    using Pass = std::function<void (int channel, PassProgress& progress)>;

    /** Processing thread; pass runs there and on the channel helper thread. */
    void run (const ChannelPassPlan& plan, const Pass& pass);

    /** Calls work (channel, onCallingThread) for every channel, on this thread and
        one helper (or on this thread alone when no helper can be started, or while
        a CallingThreadOnly lives on it). An exception from either thread is passed
        on once both are done. The helper writes its diagnostic lines with the
        calling thread's prefix. */
    static void forEachChannel (int numChannels, const std::function<void (int, bool)>& work);

    /** The threads a job's passes keep busy at most: the calling thread and one helper. */
    static constexpr int threadsUsed = 2;

    /** While one lives, the passes the constructing thread runs start no helper:
        a job runs on that one thread, with the same audio. */
    class CallingThreadOnly final
    {
    public:
        CallingThreadOnly();
        ~CallingThreadOnly();

        CallingThreadOnly (const CallingThreadOnly&) = delete;
        CallingThreadOnly& operator= (const CallingThreadOnly&) = delete;

    private:
        bool previous;
    };

private:
    static juce::String textFor (const ChannelPassPlan& plan, int ch);
    void leaveProgressAsAfterLastChannel (const ChannelPassPlan& plan);

    JobProgress& progress;
    int numSamples;
    int numChannels;
    int start;
    int end;
};

} // namespace tarnwell

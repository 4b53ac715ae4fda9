#pragma once

#include "common/AudioBufferPtr.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwell
{

/** The loudness figures of one version of a track, as the comparison shows
    them: integrated loudness and true peak over the processed range, and the
    short-term loudness (3 s window) at any position of the buffer. They come
    from the same meter as tarnwell-master's report. Silence has no figure
    rather than minus infinity. */
struct ComparisonFigures
{
    /** Steps of the short-term series. */
    static constexpr double shortTermHopSeconds = 0.1;

    AudioBufferPtr buffer;
    juce::Range<int> range;
    std::optional<double> integratedLufs;
    std::optional<double> truePeakDbtp;

    /** Short-term loudness of the three seconds up to each hop's end; NaN where silent. */
    std::vector<float> shortTermLufs;
    int hopLength = 1;

    /** The short-term loudness at a play position (in samples of the buffer). */
    std::optional<double> shortTermAt (double position) const;
};

/** Measures one version on a worker thread of its own, beside the processing
    jobs and never on the audio thread: libebur128 allocates as it goes. A new
    request cancels the measurement in progress, which stops within a tenth of
    a second of audio. The message thread asks and polls; nothing here blocks
    it, except the destructor, which waits for a cancelled worker to stop. */
class ComparisonLoudness final
{
public:
    ComparisonLoudness() = default;
    ~ComparisonLoudness();

    /** Starts measuring buffer (at sampleRate) over range; a null buffer only
        cancels. Message thread. */
    void measure (AudioBufferPtr buffer, double sampleRate, juce::Range<int> range);

    /** The figures of the last request once they are ready, else null. Message thread. */
    std::shared_ptr<const ComparisonFigures> getFigures();

    /** Whether the last request is still being measured. Message thread. */
    bool isMeasuring() const;

    /** The figures of buffer over range, measured on the calling thread; stops
        early (returning null) once cancelled becomes true. */
    static std::shared_ptr<const ComparisonFigures> compute (AudioBufferPtr buffer, double sampleRate,
                                                             juce::Range<int> range,
                                                             const std::atomic<bool>& cancelled);

private:
    /** What one worker shares with the message thread. */
    struct Job
    {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        std::shared_ptr<const ComparisonFigures> figures; // written before finished is set
        std::thread thread;
    };

    void joinFinishedWorkers();

    std::unique_ptr<Job> current;
    std::vector<std::unique_ptr<Job>> cancelledJobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComparisonLoudness)
};

} // namespace tarnwell

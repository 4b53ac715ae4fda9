/*
 * Measures loudness for the comparison. compute feeds every hop of the buffer to a short-term
 * meter, which gives one series entry per hop. It feeds only the in-range part of each hop to a
 * whole-range meter, which is read once at the end. ComparisonLoudness runs compute on one thread
 * per request. A newer request flags the running job cancelled and parks it until it finishes and
 * can be joined.
 */
#include "engine/ComparisonLoudness.h"

#include "outputstage/LoudnessMeasurement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwell
{

namespace
{
    // Turns NaN and infinite readings into no figure, so silence shows nothing rather than minus
    // infinity.
    std::optional<double> finite (std::optional<double> value)
    {
        if (value.has_value() && std::isfinite (*value))
            return value;
        return std::nullopt;
    }
} // namespace

std::optional<double> ComparisonFigures::shortTermAt (double position) const
{
    if (shortTermLufs.empty() || !(position >= 0.0))
        return std::nullopt;

    // The window that ends at the first hop boundary at or after the position.
    const auto hop = (size_t) std::max (0.0, std::ceil (position / hopLength) - 1.0);
    // With a hop of 4410, position 8820 gives ceil(2) - 1 = 1, the window ending at 8820; 8821
    // gives 2, position 0 gives 0, and positions past the series take its last entry.
    const float value = shortTermLufs[std::min (hop, shortTermLufs.size() - 1)];
    if (std::isnan (value))
        return std::nullopt;
    return value;
}

std::shared_ptr<const ComparisonFigures> ComparisonLoudness::compute (AudioBufferPtr buffer,
                                                                      double sampleRate,
                                                                      juce::Range<int> range,
                                                                      const std::atomic<bool>& cancelled)
{
    auto figures = std::make_shared<ComparisonFigures>();
    figures->buffer = buffer;
    figures->range = range.getIntersectionWith ({0, buffer->getNumSamples()});
    // At least one sample, so the loop below always advances; 0.1 s at 44100 Hz gives 4410.
    figures->hopLength =
        std::max (1, (int) std::lround (ComparisonFigures::shortTermHopSeconds * sampleRate));

    const int channels = buffer->getNumChannels();
    LoudnessMeasurement wholeRange (channels, sampleRate, LoudnessMeasurement::Extent::everything);
    LoudnessMeasurement shortTerm (channels, sampleRate, LoudnessMeasurement::Extent::shortTermOnly);
    if (!wholeRange.isValid() || !shortTerm.isValid())
        return figures;

    const int length = buffer->getNumSamples();
    figures->shortTermLufs.reserve ((size_t) (length / figures->hopLength + 1));

    for (int start = 0; start < length; start += figures->hopLength)
    {
        // Checked once per hop, so a cancel takes effect within one hop of audio.
        if (cancelled.load())
            return nullptr;

        const int end = std::min (length, start + figures->hopLength);
        // The short-term meter sees the whole buffer, not just the range, so entry k is the window
        // ending at hop k's end.
        shortTerm.add (*buffer, start, end - start);
        const auto loudness = finite (shortTerm.shortTermLufs());
        figures->shortTermLufs.push_back (loudness.has_value() ? (float) *loudness
                                                               : std::numeric_limits<float>::quiet_NaN());

        const auto inRange = figures->range.getIntersectionWith ({start, end});
        if (!inRange.isEmpty())
            wholeRange.add (*buffer, inRange.getStart(), inRange.getLength());
    }

    if (const auto measured = wholeRange.figures())
    {
        figures->integratedLufs = finite (measured->integratedLufs);
        figures->truePeakDbtp = finite (measured->truePeakDbtp);
    }
    return figures;
}

ComparisonLoudness::~ComparisonLoudness()
{
    // Cancels the running job, then waits for every parked one, finished or not.
    measure (nullptr, 0.0, {});
    for (auto& job : cancelledJobs)
        job->thread.join();
}

void ComparisonLoudness::measure (AudioBufferPtr buffer, double sampleRate, juce::Range<int> range)
{
    if (current != nullptr)
    {
        current->cancelled.store (true);
        // Cancelled jobs are parked rather than joined, so the message thread does not wait for
        // them.
        cancelledJobs.push_back (std::move (current));
    }
    joinFinishedWorkers();

    if (buffer == nullptr)
        return;

    // The job lives on the heap, so the pointer the thread captures stays valid after the
    // unique_ptr moves into cancelledJobs.
    current = std::make_unique<Job>();
    auto* job = current.get();
    job->thread = std::thread (
        [job, buffer = std::move (buffer), sampleRate, range]
        {
            job->figures = compute (buffer, sampleRate, range, job->cancelled);
            job->finished.store (true);
        });
}

void ComparisonLoudness::joinFinishedWorkers()
{
    std::erase_if (cancelledJobs,
                   [] (const std::unique_ptr<Job>& job)
                   {
                       if (!job->finished.load())
                           return false;
                       job->thread.join();
                       return true;
                   });
}

std::shared_ptr<const ComparisonFigures> ComparisonLoudness::getFigures()
{
    joinFinishedWorkers();

    if (current == nullptr || !current->finished.load())
        return nullptr;
    return current->figures;
}

bool ComparisonLoudness::isMeasuring() const
{
    return current != nullptr && !current->finished.load();
}

} // namespace tarnwell

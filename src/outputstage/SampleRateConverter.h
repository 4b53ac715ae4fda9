#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

namespace tarnwell
{

/** Converts a whole track to another sample rate with libsoxr: very high
    quality, linear phase, float in and float out, so that it adds no dither of
    its own. The result is time-aligned with the source (the filter's delay is
    taken out) and round(N x to / from) samples long. */
class SampleRateConverter final
{
public:
    /** Nothing when cancelled through cancel, when libsoxr refuses the rates,
        and when the result would be longer than a track may be
        (TrackLength::maxFrames): a result is never cut short. Progress, when
        given, runs from 0 to 1. */
    static std::optional<juce::AudioBuffer<float>> convert (const juce::AudioBuffer<float>& source,
                                                            double fromRate, double toRate,
                                                            const std::atomic<bool>* cancel = nullptr,
                                                            std::atomic<float>* progress = nullptr);

    /** round(samples x toRate / fromRate), the length convert makes; in 64 bits,
        so that a recording too long for one buffer is counted as well. */
    static juce::int64 convertedLength (juce::int64 samples, double fromRate, double toRate);
};

} // namespace tarnwell

#pragma once

#include "matching/MatchCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tarnwell
{

/** Applies a MatchCurve to audio: a linear-phase FIR designed from the curve by
    frequency sampling and a Hann window, run as a fast convolution (overlap-save
    by FFTW3 with FftwPlanner's plans, so that the same audio gives the same bits
    on every x86-64 machine).

    Linear phase leaves the waveform's timing as it was: every frequency is
    delayed alike, by half the filter's length, and that delay is taken out, so
    that output sample i stands where input sample i stood and the master stays
    aligned with the source it is blended with and with what the ceiling
    measures. What it costs is pre-ringing: a click comes out as the curve's
    impulse response, ringing symmetrically before and after the click's own
    sample, where it peaks; the curve is smooth, so the ringing is short and
    low (above -60 dB for a millisecond either side of the click through a
    broad bell or a tilt, for 13 ms through a 12 dB bass boost, its largest
    sample 16 dB and more under the peak). A minimum-phase filter would ring after the click only, but delay
   each frequency by its own amount, most where the curve changes at the bass, so no one shift would realign
   it. Latency does not matter to a filter that sees the whole track.

    The filter has 2 x halfLengthFor (sampleRate) + 1 taps, 0.34 to 0.37 s to
    either side of the centre at the usual rates: its response then follows the
    curve within 0.35 dB in the 31.5 Hz band, where the curve eases to 0 dB
    below 25 Hz, and within 0.1 dB in every band above, at every rate. Outside
    the audio it reads silence: the track keeps its length, and its first and
    last samples are filtered as if silence lay beyond them.

    A flat curve makes a filter that leaves every sample as it is, without
    running. */
class MatchEqFilter final
{
public:
    MatchEqFilter (const MatchCurve& curve, double sampleRate);
    ~MatchEqFilter();

    MatchEqFilter (const MatchEqFilter&) = delete;
    MatchEqFilter& operator= (const MatchEqFilter&) = delete;

    /** Whether the curve is flat, so that apply() leaves the audio alone. */
    bool isBypassed() const { return kernel == nullptr; }

    static constexpr double shortestHalfSeconds = 0.3;

    /** Taps on either side of the centre tap at sampleRate: the smallest power
        of two covering shortestHalfSeconds. */
    static int halfLengthFor (double sampleRate);

    /** The filter's taps, the centre tap at index halfLengthFor (rate); empty
        when bypassed. */
    const std::vector<double>& getTaps() const { return taps; }

    /** Filters every channel of audio in place, on this thread and the channel
        helper thread, with the same bits either way. False when cancelled, the
        audio then being partly filtered. */
    bool apply (juce::AudioBuffer<float>& audio, const std::atomic<bool>* cancel = nullptr) const;

private:
    struct Kernel;

    bool filterChannel (float* samples, int count, const std::atomic<bool>* cancel) const;

    std::vector<double> taps;
    std::unique_ptr<Kernel> kernel;
};

} // namespace tarnwell

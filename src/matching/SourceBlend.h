#pragma once

#include "chain/MasteringJob.h"
#include "chain/MasteringSettings.h"
#include "common/AudioBufferPtr.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstddef>

namespace tarnwell
{

/** BLEND: mixes the source back into the chain's output (parallel processing),
    which gives a master the transients the chain's limiters took.

        master = w x output + (1 - w) x g x prepared source,   w = BLEND / 100

    The prepared source is the source as the chain's band split sees it, before
    any of its gains or dynamics: the same FIR high-pass at LOW FREQ CUT (the
    band split's eleven bands at unit gain add up to it); then, for two
    channels, the chain's stereo bass focus, so that its side is gone below MONO
    BASS FREQ as the chain's is (the chain focuses its bass band only; here the
    whole signal goes through the same section, whose side above the frequency
    passes at full level). A MONO BASS FREQ of 0 leaves the side as it is.

    It is aligned with the output sample for sample: prepared sample j is the
    kernel centred on source sample j + lead(), as output sample j is. The band
    split's re-alignment makes the bands lead the source by (K - 1) / 2 samples,
    and each look-ahead stage of the finishing chain leaves its channel one
    sample earlier still (four at the usual rates; a stage whose look-ahead is
    as long as the range is not moved back and delays instead).

    g matches the prepared source's integrated loudness to the output's, both
    measured over the worked range. Where either has no integrated loudness
    (silence, everything under the absolute gate, a range shorter than one
    400 ms gating block, or a rate the meter refuses), g matches their mean
    squares over the range instead; where either of those is 0, g is 0: a silent
    output is matched by silence, and a silent source has nothing to add.

    Where the output has no counterpart in the source, the source's share is
    silent, so the master there is w x output:
    - outside the worked range (a selection), where the output is silent too,
      so the master stays silent;
    - at the end of the range, where the band split never reaches (the last K
      samples of the bands, moved on by the finishing chain's lead: the last
      K + 4 samples at the usual rates); their counterparts lie at or past the
      range's end, and the chain lets nothing from there in.
    The share is made from the range's own samples only, from a fresh filter at
    the range's start, as the chain's bands are.

    At 100 % (or more, or not a number) the blend is the chain's output itself:
    the same buffer, untouched, and no work is done. Otherwise the chain's output
    is only read, and the blend is a new buffer.

    The same bits on every x86-64 machine and with one thread or two: every
    multiply and add is rounded on its own, in a fixed order, and the channels
    and the two loudness measurements, which run two at a time, never depend on
    each other. */
class SourceBlend final
{
public:
    struct Result
    {
        /** The blend; the chain's output itself when BLEND is 100 %; null when it failed. */
        AudioBufferPtr audio;

        /** g, the gain given to the prepared source; 0 when BLEND is 100 %. */
        double sourceGain = 0.0;

        /** Empty when it worked; else why not ("cancelled" when asked to stop). */
        juce::String error;

        bool failed() const { return error.isNotEmpty(); }
    };

    /** For a job with these derived settings (K, LOW FREQ CUT, MONO BASS FREQ)
        over range, at sampleRate. */
    SourceBlend (const MasteringSettings& settings, juce::Range<int> range, double sampleRate);

    /** For the job that input describes. */
    static SourceBlend forJob (const MasteringInput& input);

    /** Blends source into chainOutput, both of the track's shape, at blendPercent
        (0 to 100; beyond are taken as the nearest end). cancel, when given and
        set, stops it at the next piece with the error "cancelled". Any thread;
        its passes share their work with one helper thread. */
    Result run (const juce::AudioBuffer<float>& source, const AudioBufferPtr& chainOutput,
                double blendPercent, const std::atomic<bool>* cancel = nullptr) const;

    /** Whether BLEND at this value leaves the chain's output as it is. */
    static bool leavesOutput (double blendPercent);

    /** Source sample j + lead() goes with output sample j. */
    int lead() const { return (settings.taps - 1) / 2 + finishingLead; }

    /** The samples the source's share reaches in a track of numSamples: those of
        the range whose counterparts the band split reached. */
    juce::Range<int> shareRange (int numSamples) const;

    /** Memory the blend holds besides the source and the chain's output, per
        sample and channel of the track: the blend itself. */
    static constexpr std::size_t bytesPerSample = sizeof (float);

private:
    /** How many samples earlier the finishing chain leaves the bands over a range of rangeLength samples. */
    static int finishingLeadFor (const MasteringSettings& settings, double sampleRate, int rangeLength);

    bool prepareSource (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& prepared,
                        const std::atomic<bool>* cancel) const;
    void highPassChannel (const float* source, float* prepared, juce::Range<int> share,
                          const std::atomic<bool>* cancel) const;
    double matchingGain (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& prepared,
                         const std::atomic<bool>* cancel) const;
    bool mix (const juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& prepared, double outputWeight,
              double sourceWeight, const std::atomic<bool>* cancel) const;

    MasteringSettings settings;
    juce::Range<int> range;
    double sampleRate;
    int finishingLead;
};

} // namespace tarnwell

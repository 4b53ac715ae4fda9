#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwell
{

/** Loudness and peaks of one piece of audio after ITU-R BS.1770 and EBU R 128.
    Silence has an integrated loudness and peaks of minus infinity. */
struct LoudnessFigures
{
    double integratedLufs = 0.0;
    double loudnessRangeLu = 0.0;
    double samplePeakDbfs = 0.0;
    double truePeakDbtp = 0.0;
};

/** Measures audio with libebur128 as it is played: one channel counts as the
    same signal on two loudspeakers (dual mono), and with more than two channels
    each counts with weight 1. Audio can be added block by block. */
class LoudnessMeasurement final
{
public:
    enum class Extent
    {
        /** Integrated loudness only: cheap enough to run once per correction. */
        integratedOnly,
        /** Integrated loudness, loudness range, sample and true peak (and short-term loudness). */
        everything,
        /** Short-term loudness only, read as the audio goes by. */
        shortTermOnly
    };

    /** isValid() is false when the meter cannot measure these channels at this rate. */
    LoudnessMeasurement (int channels, double sampleRate, Extent extent);
    ~LoudnessMeasurement();

    bool isValid() const { return state != nullptr; }

    /** Adds frames [start, start + count) of audio; false when the meter refused them. */
    bool add (const juce::AudioBuffer<float>& audio, int start, int count);

    /** The integrated loudness so far; minus infinity for silence. */
    std::optional<double> integratedLufs() const;

    /** The loudness of the last three seconds added (fewer at the start); minus
        infinity for silence; nothing without Extent::everything or shortTermOnly. */
    std::optional<double> shortTermLufs() const;

    /** Every figure; peaks and range are only there with Extent::everything. */
    std::optional<LoudnessFigures> figures() const;

    /** The integrated loudness of several measurements taken as one programme:
        all their loudness blocks gated together, as an album is measured. The
        silent ones count as nothing; minus infinity when all are silent. Nothing
        when the list is empty or holds an invalid measurement. */
    static std::optional<double>
    integratedLufsOf (const std::vector<const LoudnessMeasurement*>& measurements);

    /** All figures of a whole buffer. Nothing when the audio cannot be measured
        (no channels, or a sample rate the meter does not support). */
    static std::optional<LoudnessFigures> measure (const juce::AudioBuffer<float>& audio, double sampleRate);

private:
    /** Owns libebur128's state, whose type its header does not let us name here. */
    struct Meter;

    std::unique_ptr<Meter> state;
    int channels;
    Extent extent;
    std::vector<float> interleaved;
};

} // namespace tarnwell

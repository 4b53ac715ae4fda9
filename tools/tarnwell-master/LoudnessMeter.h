#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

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

/** Measures audio with libebur128. */
class LoudnessMeter final
{
public:
    /** Nothing when the audio cannot be measured (no channels, or a sample rate
        the meter does not support). */
    static std::optional<LoudnessFigures> measure (const juce::AudioBuffer<float>& audio, double sampleRate);
};

} // namespace tarnwell

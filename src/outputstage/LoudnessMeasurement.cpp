/*
 * Measures loudness of JUCE buffers through one libebur128 meter per instance. The constructor
 * picks the meter's modes from the Extent and sets the channel weights; add then feeds frames
 * block by block, and the queries read integrated, short-term, range and peak figures from the
 * same state. When construction fails, state stays null, so add returns false and every query
 * returns nothing. integratedLufsOf gates several meters' blocks together, and measure is a
 * one-shot for a whole buffer.
 */
#include "outputstage/LoudnessMeasurement.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarnwell
{

namespace
{
    // Frames interleaved per call to the meter; the scratch buffer holds this many frames of every
    // channel.
    constexpr int framesPerBlock = 4096;

    double toDecibels (double gain)
    {
        // Zero or negative peaks give minus infinity rather than a log of a non-positive value.
        return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
    }

    /** The highest peak of all channels, in dB. */
    template <typename PeakFunction>
    double highestPeak (ebur128_state& state, int channels, PeakFunction peakOfChannel)
    {
        // Starts at 0, so when every channel's peak query fails the result is minus infinity. A
        // peak of 0.5 gives about -6.02 dB.
        double highest = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            double peak = 0.0;
            if (peakOfChannel (&state, (unsigned int) ch, &peak) == EBUR128_SUCCESS)
                highest = std::max (highest, peak);
        }
        return toDecibels (highest);
    }

    /** Mono plays on both loudspeakers; stereo keeps libebur128's left and right;
        beyond that every channel counts like a front channel, since nothing says
        which loudspeaker it feeds. */
    void setChannelWeights (ebur128_state& state, int channels)
    {
        if (channels == 1)
            ebur128_set_channel (&state, 0, EBUR128_DUAL_MONO);
        else if (channels > 2)
            for (int ch = 0; ch < channels; ++ch)
                ebur128_set_channel (&state, (unsigned int) ch, EBUR128_LEFT);
    }

    int modeFor (LoudnessMeasurement::Extent extent)
    {
        switch (extent)
        {
            case LoudnessMeasurement::Extent::everything:
                return EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
            case LoudnessMeasurement::Extent::shortTermOnly:
                return EBUR128_MODE_S;
            case LoudnessMeasurement::Extent::integratedOnly:
                break;
        }
        // integratedOnly falls through to here and asks for the integrated mode alone.
        return EBUR128_MODE_I;
    }
} // namespace

struct LoudnessMeasurement::Meter
{
    explicit Meter (ebur128_state* created)
        : state (created)
    {
    }

    // The meter takes the pointer's address and clears it as it frees the state.
    ~Meter() { ebur128_destroy (&state); }

    Meter (const Meter&) = delete;
    Meter& operator= (const Meter&) = delete;

    ebur128_state* state;
};

LoudnessMeasurement::LoudnessMeasurement (int numChannels, double sampleRate, Extent whatToMeasure)
    : channels (numChannels)
    , extent (whatToMeasure)
{
    // Leaves state null and interleaved empty; add then refuses before the scratch buffer is
    // touched.
    if (channels <= 0 || !std::isfinite (sampleRate) || sampleRate < 1.0)
        return;

    const int mode = modeFor (extent);
    if (auto* created =
            ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), mode))
    {
        state = std::make_unique<Meter> (created);
        setChannelWeights (*created, channels);
    }
    // Reused by every add, so feeding audio never allocates.
    interleaved.resize ((size_t) (framesPerBlock * channels));
}

LoudnessMeasurement::~LoudnessMeasurement() = default;

bool LoudnessMeasurement::add (const juce::AudioBuffer<float>& audio, int start, int count)
{
    // A buffer with a different channel count would misplace samples in the interleaved frames.
    if (state == nullptr || audio.getNumChannels() != channels)
        return false;

    // libebur128 takes interleaved frames; the buffer holds channels one by one.
    for (int offset = 0; offset < count; offset += framesPerBlock)
    {
        // For count 10000 the blocks are 4096, 4096 and 1808 frames.
        const int frames = std::min (framesPerBlock, count - offset);
        for (int ch = 0; ch < channels; ++ch)
        {
            // start + count must lie within the buffer; nothing here checks it.
            const auto* samples = audio.getReadPointer (ch, start + offset);
            for (int i = 0; i < frames; ++i)
                interleaved[(size_t) (i * channels + ch)] = samples[i];
        }

        if (ebur128_add_frames_float (state->state, interleaved.data(), (size_t) frames) != EBUR128_SUCCESS)
            return false;
    }
    return true;
}

std::optional<double> LoudnessMeasurement::integratedLufs() const
{
    double lufs = 0.0;
    if (state == nullptr || ebur128_loudness_global (state->state, &lufs) != EBUR128_SUCCESS)
        return std::nullopt;
    return lufs;
}

std::optional<double>
LoudnessMeasurement::integratedLufsOf (const std::vector<const LoudnessMeasurement*>& measurements)
{
    std::vector<ebur128_state*> states;
    for (const auto* measurement : measurements)
    {
        // One unusable measurement voids the whole combined figure.
        if (measurement == nullptr || measurement->state == nullptr)
            return std::nullopt;
        states.push_back (measurement->state->state);
    }

    double lufs = 0.0;
    // An empty list has no loudness, so it gives nothing rather than a value.
    if (states.empty() ||
        ebur128_loudness_global_multiple (states.data(), states.size(), &lufs) != EBUR128_SUCCESS)
        return std::nullopt;
    return lufs;
}

std::optional<double> LoudnessMeasurement::shortTermLufs() const
{
    double lufs = 0.0;
    // An integratedOnly meter was not set up with the short-term mode, so it is refused before
    // asking libebur128.
    if (state == nullptr || extent == Extent::integratedOnly ||
        ebur128_loudness_shortterm (state->state, &lufs) != EBUR128_SUCCESS)
        return std::nullopt;
    return lufs;
}

std::optional<LoudnessFigures> LoudnessMeasurement::figures() const
{
    const auto integrated = integratedLufs();
    if (!integrated.has_value())
        return std::nullopt;

    LoudnessFigures result;
    result.integratedLufs = *integrated;
    // Only the everything extent enables range and peaks; the other extents leave those fields at
    // LoudnessFigures' defaults.
    if (extent == Extent::everything)
    {
        // A failing range query voids the figures, though the integrated value was obtained.
        if (ebur128_loudness_range (state->state, &result.loudnessRangeLu) != EBUR128_SUCCESS)
            return std::nullopt;
        result.samplePeakDbfs = highestPeak (*state->state, channels, ebur128_sample_peak);
        result.truePeakDbtp = highestPeak (*state->state, channels, ebur128_true_peak);
    }
    return result;
}

std::optional<LoudnessFigures> LoudnessMeasurement::measure (const juce::AudioBuffer<float>& audio,
                                                             double sampleRate)
{
    LoudnessMeasurement measurement (audio.getNumChannels(), sampleRate, Extent::everything);
    // Fails when the meter could not be made for this channel count or rate, or libebur128 refused
    // the frames.
    if (!measurement.add (audio, 0, audio.getNumSamples()))
        return std::nullopt;
    return measurement.figures();
}

} // namespace tarnwell

/*
 * Measures integrated loudness, loudness range and peaks of a whole buffer with libebur128.
 * measure checks the channel count and rate, then creates a state owned by a unique_ptr. It feeds
 * that state the audio in interleaved blocks and reads the global figures and the highest sample
 * and true peak across channels. Any libebur128 failure gives nothing, not partial figures.
 */
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tarnwell
{

namespace
{
    using MeterState = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

    MeterState createState (int channels, double sampleRate)
    {
        constexpr int mode =
            EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
        // The rate is rounded to whole hertz (44100.4 becomes 44100); the deleter passes the
        // pointer's address, as ebur128_destroy takes it, and measure catches a null state from a
        // failed init.
        return {ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), mode),
                [] (ebur128_state* state) { ebur128_destroy (&state); }};
    }

    /** libebur128 takes interleaved frames; the buffer holds channels one by one. */
    bool addAudio (ebur128_state& state, const juce::AudioBuffer<float>& audio)
    {
        constexpr int framesPerBlock = 4096;
        const int channels = audio.getNumChannels();
        // Sized for one full block and reused; the last block fills only frames * channels of it,
        // so 10000 frames go in as 4096, 4096 and 1808.
        std::vector<float> interleaved ((size_t) (framesPerBlock * channels));

        for (int start = 0; start < audio.getNumSamples(); start += framesPerBlock)
        {
            const int frames = std::min (framesPerBlock, audio.getNumSamples() - start);
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* samples = audio.getReadPointer (ch, start);
                for (int i = 0; i < frames; ++i)
                    interleaved[(size_t) (i * channels + ch)] = samples[i];
            }

            if (ebur128_add_frames_float (&state, interleaved.data(), (size_t) frames) != EBUR128_SUCCESS)
                return false;
        }

        return true;
    }

    double toDecibels (double gain)
    {
        return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
    }

    /** The highest peak of all channels, in dB. */
    template <typename PeakFunction>
    double highestPeak (ebur128_state& state, int channels, PeakFunction peakOfChannel)
    {
        // Starting at zero gain means a channel whose peak cannot be read counts as silent, and if
        // every channel is silent the result is minus infinity.
        double highest = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            double peak = 0.0;
            if (peakOfChannel (&state, (unsigned int) ch, &peak) == EBUR128_SUCCESS)
                highest = std::max (highest, peak);
        }
        return toDecibels (highest);
    }
} // namespace

std::optional<LoudnessFigures> LoudnessMeter::measure (const juce::AudioBuffer<float>& audio,
                                                       double sampleRate)
{
    const int channels = audio.getNumChannels();
    if (channels == 0 || !std::isfinite (sampleRate) || sampleRate < 1.0)
        return std::nullopt;

    const auto state = createState (channels, sampleRate);
    if (state == nullptr || !addAudio (*state, audio))
        return std::nullopt;

    LoudnessFigures figures;
    if (ebur128_loudness_global (state.get(), &figures.integratedLufs) != EBUR128_SUCCESS ||
        ebur128_loudness_range (state.get(), &figures.loudnessRangeLu) != EBUR128_SUCCESS)
        return std::nullopt;

    figures.samplePeakDbfs = highestPeak (*state, channels, ebur128_sample_peak);
    figures.truePeakDbtp = highestPeak (*state, channels, ebur128_true_peak);
    return figures;
}

} // namespace tarnwell

#include "outputstage/SampleRateConverter.h"

#include "passes/LargeBuffers.h"
#include "passes/TrackLength.h"
#include "passes/TrackMemory.h"

#include <soxr.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tarnwell
{

namespace
{
    constexpr int framesPerBlock = 65536;

    struct ResamplerDeleter
    {
        void operator() (soxr_t resampler) const { soxr_delete (resampler); }
    };

    using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerDeleter>;

    Resampler createResampler (int channels, double fromRate, double toRate)
    {
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
        // One thread: the caller's worker is the only one the stage uses.
        const auto runtime = soxr_runtime_spec (1);
        soxr_error_t error = nullptr;
        Resampler resampler (
            soxr_create (fromRate, toRate, (unsigned int) channels, &error, &io, &quality, &runtime));
        if (error != nullptr)
            resampler.reset();
        return resampler;
    }

    bool cancelled (const std::atomic<bool>* cancel)
    {
        return cancel != nullptr && cancel->load();
    }
} // namespace

juce::int64 SampleRateConverter::convertedLength (juce::int64 samples, double fromRate, double toRate)
{
    return std::llround ((double) samples * toRate / fromRate);
}

std::optional<juce::AudioBuffer<float>> SampleRateConverter::convert (const juce::AudioBuffer<float>& source,
                                                                      double fromRate, double toRate,
                                                                      const std::atomic<bool>* cancel,
                                                                      std::atomic<float>* progress)
{
    const int channels = source.getNumChannels();
    const int length = source.getNumSamples();
    const auto convertedFrames = convertedLength (length, fromRate, toRate);
    if (convertedFrames > TrackLength::maxFrames)
        return std::nullopt; // never cut short
    const int outLength = (int) convertedFrames;

    // Only the samples libsoxr does not make are zeroed below: writing zeros
    // over a long track's buffer first would write all of its file to disk.
    auto result = LargeBuffers::audio (channels, outLength);
    if (channels == 0 || length == 0)
        return result; // no samples: none to zero

    const auto resampler = createResampler (channels, fromRate, toRate);
    if (resampler == nullptr)
        return std::nullopt;

    std::vector<const float*> in ((size_t) channels);
    std::vector<float*> out ((size_t) channels);
    int consumed = 0;
    int produced = 0;

    // Input in blocks, then the end of input (a null input) until the filter's
    // tail is out or the output is full; libsoxr trims its own delay.
    while (produced < outLength)
    {
        if (cancelled (cancel))
            return std::nullopt;

        const bool inputLeft = consumed < length;
        const size_t inputFrames = inputLeft ? (size_t) std::min (framesPerBlock, length - consumed) : 0;
        for (int ch = 0; ch < channels; ++ch)
        {
            in[(size_t) ch] = source.getReadPointer (ch) + consumed;
            out[(size_t) ch] = result.getWritePointer (ch) + produced;
        }

        size_t used = 0;
        size_t done = 0;
        const auto error = soxr_process (resampler.get(), inputLeft ? in.data() : nullptr, inputFrames, &used,
                                         out.data(), (size_t) (outLength - produced), &done);
        if (error != nullptr)
            return std::nullopt;

        consumed += (int) used;
        produced += (int) done;
        TrackMemory::boundResident();
        if (!inputLeft && done == 0)
            break;

        if (progress != nullptr)
            progress->store ((float) produced / (float) outLength);
    }

    // The rest stays silent.
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::clear (result.getWritePointer (ch) + produced, outLength - produced);
    return result;
}

} // namespace tarnwell

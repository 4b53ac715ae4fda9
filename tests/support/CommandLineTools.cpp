/*
 * Helpers that check the program's audio against external command-line tools. The two decoders
 * each call runTool twice, first to learn the channel count and then to write interleaved raw
 * little-endian samples to the scratch file. They read that file back and deinterleave it into an
 * AudioBuffer. The lag search aligns two signals by FFT cross-correlation, and pointersTo builds a
 * null-terminated argument array.
 */
#include "support/CommandLineTools.h"

#include "analysis/FftwPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace tarnwell::test
{

std::optional<juce::String> runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    // A tool that cannot start fails the current test but lets it carry on, and the caller gets
    // std::nullopt.
    if (!process.start (command))
    {
        ADD_FAILURE() << "cannot start " << command[0] << " (scripts/install-deps --tests installs it)";
        return std::nullopt;
    }

    const auto output = process.readAllProcessOutput();
    // The output is read first, then the wait has no time limit (-1), and only then is the exit
    // code checked.
    process.waitForProcessToFinish (-1);
    if (process.getExitCode() != 0)
    {
        ADD_FAILURE() << command.joinIntoString (" ") << " failed:\n" << output;
        return std::nullopt;
    }
    return output;
}

juce::AudioBuffer<double> decodeWithSox (const juce::File& file, const juce::File& scratch)
{
    // -V1: only failures, so that a warning does not precede the count.
    const auto channelText = runTool ({"soxi", "-V1", "-c", file.getFullPathName()});
    if (!channelText.has_value())
        return {};
    // getIntValue gives 0 for text holding no number, which the channels <= 0 check below turns
    // into an empty buffer.
    const auto channels = channelText->trim().getIntValue();

    if (!runTool ({"sox", file.getFullPathName(), "-t", "f64", "-e", "floating-point", "-b", "64",
                   scratch.getFullPathName()})
             .has_value())
        return {};

    juce::MemoryBlock raw;
    if (channels <= 0 || !scratch.loadFileAsData (raw))
        return {};

    // Each frame takes 8 bytes per channel, and a trailing partial frame is dropped by the integer
    // division. For example, 2 channels and 1600 bytes give 100 frames.
    const auto frames = (int) (raw.getSize() / (8 * (std::size_t) channels));
    juce::AudioBuffer<double> samples (channels, frames);
    const auto* bytes = static_cast<const char*> (raw.getData());
    // Sample ch of frame i sits at byte 8 x (i x channels + ch). It is read as a little-endian
    // integer and bit_cast to double, so the exact bits are kept.
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            samples.setSample (
                ch, i,
                std::bit_cast<double> (juce::ByteOrder::littleEndianInt64 (
                    bytes + 8 * ((std::size_t) i * (std::size_t) channels + (std::size_t) ch))));
    return samples;
}

juce::AudioBuffer<float> decodeWithFfmpeg (const juce::File& file, const juce::File& scratch)
{
    // csv=p=0 prints the first audio stream's channel count alone, with no key or section name.
    const auto channelText = runTool ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                       "stream=channels", "-of", "csv=p=0", file.getFullPathName()});
    if (!channelText.has_value())
        return {};
    const auto channels = channelText->trim().getIntValue();

    // -y overwrites an existing scratch file and -nostdin stops ffmpeg reading standard input.
    // f32le writes raw little-endian 32-bit floats.
    if (!runTool ({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.getFullPathName(), "-map", "0:a:0",
                   "-f", "f32le", scratch.getFullPathName()})
             .has_value())
        return {};

    juce::MemoryBlock raw;
    if (channels <= 0 || !scratch.loadFileAsData (raw))
        return {};

    // This is the same interleaved layout as sox's output, but with 4 bytes per sample.
    const auto frames = (int) (raw.getSize() / (4 * (std::size_t) channels));
    juce::AudioBuffer<float> samples (channels, frames);
    const auto* bytes = static_cast<const char*> (raw.getData());
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            samples.setSample (
                ch, i,
                std::bit_cast<float> (juce::ByteOrder::littleEndianInt (
                    bytes + 4 * ((std::size_t) i * (std::size_t) channels + (std::size_t) ch))));
    return samples;
}

int peakCorrelationLag (const float* reference, const float* candidate, int numSamples, int maxLag)
{
    // Every lag's sum at once, through transforms padded past twice the length
    // so that no lag wraps round: the inverse of conj (R) x C holds at k the
    // sum over i of reference[i] x candidate[i + k].
    const int size = (int) std::bit_ceil ((unsigned) std::max (2, 2 * numSamples));
    const int bins = size / 2 + 1;
    std::vector<double> samples ((size_t) size, 0.0);
    auto* referenceBins = fftw_alloc_complex ((size_t) bins);
    auto* candidateBins = fftw_alloc_complex ((size_t) bins);
    // Both plans are made on these arrays and then run on new data through fftw_execute_dft_r2c.
    // The inverse writes its result back into samples.
    const auto forward = FftwPlanner::realToComplex (size, samples.data(), referenceBins);
    const auto inverse = FftwPlanner::complexToReal (size, candidateBins, samples.data());

    std::copy (reference, reference + numSamples, samples.begin());
    fftw_execute_dft_r2c (forward, samples.data(), referenceBins);
    // The whole buffer is cleared again so that the padding is zero before the candidate goes in.
    std::fill (samples.begin(), samples.end(), 0.0);
    std::copy (candidate, candidate + numSamples, samples.begin());
    fftw_execute_dft_r2c (forward, samples.data(), candidateBins);
    for (int bin = 0; bin < bins; ++bin)
    {
        const std::complex<double> r (referenceBins[bin][0], referenceBins[bin][1]);
        const std::complex<double> c (candidateBins[bin][0], candidateBins[bin][1]);
        const auto product = std::conj (r) * c;
        candidateBins[bin][0] = product.real();
        candidateBins[bin][1] = product.imag();
    }
    // FFTW's inverse is unnormalised, which scales every sum by size but leaves the position of
    // the peak unchanged.
    fftw_execute (inverse);

    int bestLag = 0;
    double best = -std::numeric_limits<double>::infinity();
    // Negative lags wrap to the end of the circular result, so lag -3 reads index size - 3. Ties
    // keep the earliest lag, because only a strictly greater sum replaces the best.
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        const double sum = samples[(size_t) ((lag + size) % size)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    // The plans are destroyed before the arrays they were made on are freed.
    FftwPlanner::destroy (inverse);
    FftwPlanner::destroy (forward);
    fftw_free (candidateBins);
    fftw_free (referenceBins);
    return bestLag;
}

std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    // The pointers point into the strings' own buffers, so texts must not be changed or destroyed
    // while the array is in use. The final nullptr ends the array.
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
    return pointers;
}

} // namespace tarnwell::test

#include "support/CommandLineTools.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace tarnwell::test
{

std::optional<juce::String> runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command))
    {
        ADD_FAILURE() << "cannot start " << command[0] << " (scripts/install-deps --tests installs it)";
        return std::nullopt;
    }

    const auto output = process.readAllProcessOutput();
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
    const auto channels = channelText->trim().getIntValue();

    if (!runTool ({"sox", file.getFullPathName(), "-t", "f64", "-e", "floating-point", "-b", "64",
                   scratch.getFullPathName()})
             .has_value())
        return {};

    juce::MemoryBlock raw;
    if (channels <= 0 || !scratch.loadFileAsData (raw))
        return {};

    const auto frames = (int) (raw.getSize() / (8 * (std::size_t) channels));
    juce::AudioBuffer<double> samples (channels, frames);
    const auto* bytes = static_cast<const char*> (raw.getData());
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
    const auto channelText = runTool ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                       "stream=channels", "-of", "csv=p=0", file.getFullPathName()});
    if (!channelText.has_value())
        return {};
    const auto channels = channelText->trim().getIntValue();

    if (!runTool ({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.getFullPathName(), "-map", "0:a:0",
                   "-f", "f32le", scratch.getFullPathName()})
             .has_value())
        return {};

    juce::MemoryBlock raw;
    if (channels <= 0 || !scratch.loadFileAsData (raw))
        return {};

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
    int bestLag = 0;
    double best = -1.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max (0, -lag); i < std::min (numSamples, numSamples - lag); ++i)
            sum += (double) reference[i] * candidate[i + lag];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
    return pointers;
}

} // namespace tarnwell::test

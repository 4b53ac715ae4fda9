#include "passes/LargeBuffers.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarnwell
{

juce::AudioBuffer<float> LargeBuffers::audio (int channels, int samples)
{
    // The samples of all channels follow one another in one block.
    juce::AudioBuffer<float> buffer (channels, samples);
    if (channels > 0 && samples > 0)
        advise (buffer.getWritePointer (0), (size_t) channels * (size_t) samples * sizeof (float));
    return buffer;
}

juce::AudioBuffer<float> LargeBuffers::copyOf (const juce::AudioBuffer<float>& source)
{
    auto copy = audio (source.getNumChannels(), source.getNumSamples());
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        copy.copyFrom (ch, 0, source, ch, 0, source.getNumSamples());
    return copy;
}

void LargeBuffers::advise ([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole pages inside the block; the kernel uses huge pages where an
    // aligned 2 MiB stretch lies within them. Worth asking only for blocks
    // that hold a few such stretches.
    constexpr size_t worthAsking = 8u << 20;
    if (data == nullptr || bytes < worthAsking)
        return;
    const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
    const auto begin = ((uintptr_t) data + page - 1) / page * page;
    const auto end = ((uintptr_t) data + bytes) / page * page;
    if (end > begin)
        madvise ((void*) begin, end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace tarnwell

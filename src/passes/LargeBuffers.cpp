#include "passes/LargeBuffers.h"

#include "passes/TrackLength.h"
#include "passes/TrackMemory.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarnwell
{

namespace
{
    size_t bytesOf (int channels, int samples)
    {
        return (size_t) std::max (channels, 0) * (size_t) std::max (samples, 0) * sizeof (float);
    }
} // namespace

bool LargeBuffers::fromTrackMemory (size_t bytes)
{
    return TrackMemory::current() != nullptr && bytes >= TrackMemory::smallestFileBacked;
}

juce::AudioBuffer<float> LargeBuffers::audio (int channels, int samples)
{
    if (const auto bytes = bytesOf (channels, samples); fromTrackMemory (bytes))
    {
        auto* data = (float*) TrackMemory::current()->allocate (bytes);
        std::vector<float*> channelData;
        for (int ch = 0; ch < channels; ++ch)
            channelData.push_back (data + (size_t) ch * (size_t) samples);
        return juce::AudioBuffer<float> (channelData.data(), channels, samples);
    }

    // The samples of all channels follow one another in one block.
    juce::AudioBuffer<float> buffer (channels, samples);
    if (channels > 0 && samples > 0)
        advise (buffer.getWritePointer (0), (size_t) channels * (size_t) samples * sizeof (float));
    return buffer;
}

juce::AudioBuffer<float> LargeBuffers::silent (int channels, int samples)
{
    if (fromTrackMemory (bytesOf (channels, samples)))
        return audio (channels, samples);

    // Zeroed by calloc, which writes nothing over pages fresh from the kernel
    // (zeros already): a track-length buffer is first touched by the pass that
    // fills it, on that pass's threads, rather than cleared here on one.
    juce::AudioBuffer<float> buffer;
    buffer.setSize (channels, samples, false, true);
    if (channels > 0 && samples > 0)
        advise (buffer.getWritePointer (0), (size_t) channels * (size_t) samples * sizeof (float));
    return buffer;
}

juce::AudioBuffer<float> LargeBuffers::copyOf (const juce::AudioBuffer<float>& source)
{
    auto copy = audio (source.getNumChannels(), source.getNumSamples());
    // Piece by piece: a copy runs through memory faster than the releaser looks.
    constexpr int piece = 1 << 16;
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        TrackLength::forEachPiece (source.getNumSamples(), piece,
                                   [&] (int first, int count)
                                   {
                                       copy.copyFrom (ch, first, source, ch, first, count);
                                       TrackMemory::boundResident();
                                       return true;
                                   });
    return copy;
}

void LargeBuffers::release (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0)
        TrackMemory::releaseAnywhere (buffer.getReadPointer (0));
    buffer = juce::AudioBuffer<float>();
}

void* LargeBuffers::allocateBytes (size_t bytes)
{
    if (fromTrackMemory (bytes))
        return TrackMemory::current()->allocate (bytes);
    return ::operator new (bytes);
}

void LargeBuffers::deallocateBytes (void* data, size_t bytes) noexcept
{
    // A small block never comes from a TrackMemory: it goes back without
    // taking their lock. A large one may come from either.
    if (bytes < TrackMemory::smallestFileBacked || !TrackMemory::releaseAnywhere (data))
        ::operator delete (data);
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

#pragma once

#include "passes/TrackMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarnwell
{

/** Allocates the buffers that hold a whole track. While the calling thread uses
    a TrackMemory (a track too long for memory), they come from its files;
    otherwise from ordinary memory, asking the kernel to back them with huge
    pages. Touching a fresh buffer of a three-minute track page by page costs
    tens of thousands of page faults, which on a virtual machine can take longer
    than the work done in the buffer; with huge pages it is a few dozen.
    Elsewhere than on Linux, or where the kernel declines, the buffers are
    ordinary ones. */
class LargeBuffers final
{
public:
    /** Ordinary memory for small vectors, the calling thread's TrackMemory for
        large ones while it uses one; hands each block back where it came from. */
    template <typename Value>
    struct Allocator
    {
        using value_type = Value;

        Allocator() = default;
        template <typename Other>
        Allocator (const Allocator<Other>&) noexcept
        {
        }

        Value* allocate (size_t count) { return (Value*) allocateBytes (count * sizeof (Value)); }
        void deallocate (Value* data, size_t count) noexcept
        {
            deallocateBytes (data, count * sizeof (Value));
        }

        template <typename Other>
        bool operator== (const Allocator<Other>&) const noexcept
        {
            return true;
        }
    };

    /** A vector of one value per sample of a track. */
    template <typename Value>
    using Vector = std::vector<Value, Allocator<Value>>;

    /** A buffer of channels x samples: all zeros when it comes from a
        TrackMemory, uninitialised otherwise.

        One from a TrackMemory refers to samples it does not own: copying it
        (JUCE's copy constructor) shares them, and destroying it frees nothing
        until the TrackMemory goes. Copy with copyOf and hand the samples back
        with release. */
    static juce::AudioBuffer<float> audio (int channels, int samples);

    /** A buffer of channels x samples, all zeros. One from a TrackMemory already
        reads as zeros and is left untouched: writing zeros over a long track's
        file would write all of it to disk. Ordinary memory comes zeroed from
        calloc, whose fresh pages are not touched until first used. */
    static juce::AudioBuffer<float> silent (int channels, int samples);

    /** Gives the buffer's samples back (to its TrackMemory, when it came from
        one) and leaves buffer empty. */
    static void release (juce::AudioBuffer<float>& buffer);

    /** A copy of source. */
    static juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& source);

    /** values := count copies of value. */
    template <typename Value, typename ValueAllocator>
    static void fill (std::vector<Value, ValueAllocator>& values, size_t count, Value value)
    {
        if (values.capacity() < count)
        {
            std::vector<Value, ValueAllocator>().swap (values);
            values.reserve (count);
            advise (values.data(), count * sizeof (Value));
        }
        // Piece by piece, so that a long track's resident part stays bounded.
        values.clear();
        constexpr size_t piece = 1 << 16;
        while (values.size() < count)
        {
            values.insert (values.end(), std::min (piece, count - values.size()), value);
            TrackMemory::boundResident();
        }
    }

private:
    /** Whether a block of bytes comes from the calling thread's TrackMemory. */
    static bool fromTrackMemory (size_t bytes);

    static void* allocateBytes (size_t bytes);
    static void deallocateBytes (void* data, size_t bytes) noexcept;

    /** Asks for huge pages on the untouched memory [data, data + bytes). */
    static void advise (void* data, size_t bytes);
};

} // namespace tarnwell

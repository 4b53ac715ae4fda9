#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

namespace tarnwell
{

/** Allocates the buffers that hold a whole track so that the kernel may back
    them with huge pages. Touching a fresh buffer of a three-minute track page
    by page costs tens of thousands of page faults, which on a virtual machine
    can take longer than the work done in the buffer; with huge pages it is a
    few dozen. Elsewhere than on Linux, or where the kernel declines, the
    buffers are ordinary ones. */
class LargeBuffers final
{
public:
    /** An uninitialised buffer of channels x samples. */
    static juce::AudioBuffer<float> audio (int channels, int samples);

    /** A copy of source. */
    static juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& source);

    /** values := count copies of value. */
    template <typename Value>
    static void fill (std::vector<Value>& values, size_t count, Value value)
    {
        if (values.capacity() < count)
        {
            std::vector<Value>().swap (values);
            values.reserve (count);
            advise (values.data(), count * sizeof (Value));
        }
        values.assign (count, value);
    }

private:
    /** Asks for huge pages on the untouched memory [data, data + bytes). */
    static void advise (void* data, size_t bytes);
};

} // namespace tarnwell

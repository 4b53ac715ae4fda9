#pragma once

#include "common/AudioFileFormat.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** Whether a container can hold a master of a given size, asked before any
    work so that a long recording is not mastered for minutes only to fail at
    the write. An AIFF file counts its bytes in 32 bits (JUCE's writer stops a
    little short of 4 GB); a WAV file becomes RF64 past 4 GB and FLAC counts
    its frames in 36 bits, so only AIFF has a limit a recording can reach. */
class ContainerLimit final
{
public:
    /** The most audio bytes JUCE's AIFF writer accepts: it refuses a write that
        brings the file to 0xfff00000 bytes of audio. */
    static constexpr juce::int64 aiffMaxAudioBytes = 0xfff00000LL - 1;

    /** The bytes frames x channels samples of bitsPerSample take. */
    static juce::int64 audioBytes (juce::int64 frames, int channels, int bitsPerSample);

    /** The frames a rate conversion from fromRate to toRate makes of frames. */
    static juce::int64 framesAfterConversion (juce::int64 frames, double fromRate, double toRate);

    /** Why format cannot hold frames x channels samples of bitsPerSample, or
        Result::ok() when it can. */
    static juce::Result check (AudioFileFormat format, juce::int64 frames, int channels, int bitsPerSample);
};

} // namespace tarnwell

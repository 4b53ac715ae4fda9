#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace tarnwell
{

enum class AudioFileFormat
{
    wav,
    aiff
};

/** Writes processed audio to a WAV or AIFF file: the save screen and the
    command-line program both go through here, so the same settings give the
    same file bit for bit. */
class AudioFileExport final
{
public:
    /** Writes every channel and sample of buffer to target at sampleRate, as
        integer PCM of 16 or 24 bits, or (WAV only) as 32-bit IEEE float holding
        the buffer's exact samples.

        The audio goes to a temporary file in target's folder that replaces target
        only once it is complete, so a failed write leaves neither a partial file
        nor a damaged old one. Returns why it failed, or Result::ok(). */
    static juce::Result write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, AudioFileFormat format, int bitsPerSample);

    /** Whether write accepts this format and bit depth. */
    static bool supports (AudioFileFormat format, int bitsPerSample);

    /** "WAV" or "AIFF". */
    static juce::String nameOf (AudioFileFormat format);
};

} // namespace tarnwell

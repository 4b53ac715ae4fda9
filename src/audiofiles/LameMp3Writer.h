#pragma once

#include "common/Mp3Encoding.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>

namespace tarnwell
{

/** Writes a master to an MP3 file, encoded by LAME at the master's own rate.

    The file is gapless: its first frame is LAME's information tag, which states
    the encoder's delay and padding, so that decoders that honour it (ffmpeg,
    libmpg123 and so our own reader) give back exactly the samples written, in
    time with them. It carries no other tag. The same samples and encoding give
    the same bytes under the same LAME. */
class LameMp3Writer final
{
public:
    /** Every rate an MP3 file holds: MPEG-2.5's, MPEG-2's, then MPEG-1's. */
    static const juce::Array<int>& sampleRates();

    /** The constant bitrates, in kbit/s, that MP3 holds at sampleRate: 32 to
        320 at MPEG-1's rates, 8 to 160 below them; none at a rate it cannot hold. */
    static juce::Array<int> bitratesAt (int sampleRate);

    /** Whether MP3 can hold channels channels at sampleRate with encoding;
        otherwise the failure says why. Nothing is written. */
    static juce::Result check (int channels, double sampleRate, const Mp3Encoding& encoding);

    /** Encodes every channel and sample of buffer (mono or stereo) at
        sampleRate into target. Requests that check refuses fail before any
        work. The file goes to a temporary file in target's folder that replaces
        target only once it is complete, so a failed write leaves neither a
        partial file nor a damaged old one. progress, when given, moves from 0
        to 1 with the audio encoded. Returns why it failed, or Result::ok(). */
    static juce::Result write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, const Mp3Encoding& encoding,
                               std::atomic<float>* progress = nullptr);

    /** The version of the LAME library that encodes, as it names itself ("3.100"). */
    static juce::String lameVersion();
};

} // namespace tarnwell

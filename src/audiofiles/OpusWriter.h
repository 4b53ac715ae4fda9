#pragma once

#include "common/OpusEncoding.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>

namespace tarnwell
{

/** Writes a master to an Ogg Opus file, encoded by libopusenc at a variable
    bitrate around the one asked for.

    Opus runs at 48 kHz only; the caller converts the master to it. The file is
    gapless: its header states the encoder's pre-skip and its last page's
    granule position where the samples end, so that decoders (ffmpeg,
    libopusfile and so our own reader) give back exactly the samples written,
    in time with them. Its comment header holds only the vendor string
    libopusenc writes. The same samples and encoding give the same bytes under
    the same libopusenc and libopus: the stream's serial number is the
    encoding's, and nothing else in the file is chosen at random or by the
    clock. */
class OpusWriter final
{
public:
    static constexpr int rate = 48000;

    /** Whether Opus can hold channels channels at sampleRate with encoding;
        otherwise the failure says why. Nothing is written. */
    static juce::Result check (int channels, double sampleRate, const OpusEncoding& encoding);

    /** Encodes every channel and sample of buffer (mono or stereo) at
        sampleRate into target. Requests that check refuses fail before any
        work. The file goes to a temporary file in target's folder that replaces
        target only once it is complete, so a failed write leaves neither a
        partial file nor a damaged old one. progress, when given, moves from 0
        to 1 with the audio encoded. Returns why it failed, or Result::ok(). */
    static juce::Result write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, const OpusEncoding& encoding,
                               std::atomic<float>* progress = nullptr);

    /** The versions that encode, as the libraries name themselves
        ("libopusenc 0.2.1, libopus 1.3.1"). */
    static juce::String encoderVersion();
};

} // namespace tarnwell

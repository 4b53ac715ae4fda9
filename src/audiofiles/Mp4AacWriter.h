#pragma once

#include "common/AacEncoding.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>

namespace tarnwell
{

/** Writes a master to an MP4 audio file (.m4a), encoded by FFmpeg's own AAC
    encoder at the master's own rate.

    libavformat's MP4 muxer writes through our own callbacks into the one
    file and may open nothing else. The file is gapless: the track's edit
    list skips the encoder's delay and ends at the last sample written, in
    the track's own timescale, so that decoders that honour it (ffmpeg's and
    our own reader) give back exactly the samples written, in time with them.
    The index follows the audio. Nothing in the file names the time it was
    made or the library's version, so the same samples and encoding give the
    same bytes under the same FFmpeg. */
class Mp4AacWriter final
{
public:
    /** The rates AAC holds that the encoder takes, 8 to 96 kHz. */
    static const juce::Array<int>& sampleRates();

    /** The highest bitrate, in kbit/s, the encoder reaches with channels
        channels at sampleRate: it spends at most 6144 bits a channel on each
        frame of 1024 samples. */
    static int highestKbpsFor (int channels, int sampleRate);

    /** Whether the encoder can write channels channels at sampleRate with
        encoding; otherwise the failure says why. Nothing is written. */
    static juce::Result check (int channels, double sampleRate, const AacEncoding& encoding);

    /** Encodes every channel and sample of buffer (mono or stereo) at
        sampleRate into target. Requests that check refuses fail before any
        work. The file goes to a temporary file in target's folder that replaces
        target only once it is complete, so a failed write leaves neither a
        partial file nor a damaged old one. progress, when given, moves from 0
        to 1 with the audio encoded. Returns why it failed, or Result::ok(). */
    static juce::Result write (const juce::AudioBuffer<float>& buffer, double sampleRate,
                               const juce::File& target, const AacEncoding& encoding,
                               std::atomic<float>* progress = nullptr);

    /** The version of the libavcodec that encodes ("59.37.100"). */
    static juce::String encoderVersion();
};

} // namespace tarnwell

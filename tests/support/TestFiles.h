#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace tarnwell::test
{

/** A fresh folder below the system's temporary folder, deleted with its content
    at the end of the test; used as the application-data folder and for audio
    fixtures, so no test writes into the real home folder. */
class TemporaryFolder final
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& get() const { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Writes buffer as a 24-bit WAV (or AIFF, by extension) at sampleRate. */
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     int bitsPerSample = 24);

/** A file read back whole as float samples, with its rate; no channels when
    no basic JUCE format (WAV, AIFF, FLAC, Ogg) reads it. */
struct ReadBack
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};
ReadBack readAudioFile (const juce::File& file);

/** A mono 8-bit WAV header over a hole of frames bytes: a source of any length
    that takes no disk (the hole reads as the most negative step). */
juce::File sparseWav (const juce::File& file, juce::int64 frames, int sampleRate);

/** A deterministic test signal: sines with noise, channels differing. */
juce::AudioBuffer<float> makeTestSignal (int channels, int samples, double sampleRate, float peak = 0.8f,
                                         juce::uint32 seed = 1);

} // namespace tarnwell::test

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tarnwell::test
{

/** A sweep per channel, each over its own range, of seconds x rate plus 123
    samples (no whole number of any codec's frames): a sharp autocorrelation,
    so that any misalignment of an encoded file shows. */
juce::AudioBuffer<float> sweeps (int channels, double rate, int seconds = 1);

/** The whole of what reader reads; no channels when there is no reader or it fails. */
juce::AudioBuffer<float> readAll (std::unique_ptr<juce::AudioFormatReader> reader);

/** How far below the source a decoding's error lies, in dB. */
double residualDb (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<float>& source);

juce::MemoryBlock bytesOf (const juce::File& file);

} // namespace tarnwell::test

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwell::test
{

/** Runs a Debian command-line tool (sox, lame, flac, ...) and waits for it.
    Returns its output (standard output and error) when it exits with status 0,
    otherwise fails the current test with the command and its output and
    returns nothing. */
std::optional<juce::String> runTool (const juce::StringArray& command);

/** The samples of an audio file as sox decodes them, channel by channel, in
    double precision: a reading of the file that owes nothing to our code.
    scratch is a file the raw samples may be written to. Empty on failure. */
juce::AudioBuffer<double> decodeWithSox (const juce::File& file, const juce::File& scratch);

/** The first audio track of a file as FFmpeg's command line decodes it to
    32-bit float, channel by channel, at the file's rate; scratch is a file the
    raw samples may be written to. Empty on failure. */
juce::AudioBuffer<float> decodeWithFfmpeg (const juce::File& file, const juce::File& scratch);

/** The lag (in samples, from -maxLag to maxLag) at which candidate best matches
    reference by cross-correlation: 0 when the two are in time. */
int peakCorrelationLag (const float* reference, const float* candidate, int numSamples, int maxLag);

/** texts as a null-terminated array for execve and posix_spawn; the texts must
    outlive it. */
std::vector<char*> pointersTo (std::vector<std::string>& texts);

} // namespace tarnwell::test

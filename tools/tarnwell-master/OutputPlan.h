#pragma once

#include "common/OutputSettings.h"

#include <juce_core/juce_core.h>

namespace juce
{
class AudioFormatReader;
} // namespace juce

namespace tarnwell
{

/** Where a set's masters go: each INPUT's as NAME.master.EXT in the output
    folder, and whether the set may start at all. */
class OutputPlan final
{
public:
    /** The master of each input (paths as given) in folder, in the same order,
        named with extension (".wav"). */
    static juce::StringArray outputsFor (const juce::StringArray& inputs, const juce::String& folder,
                                         const juce::String& extension);

    /** Why the set must not start: two INPUTs would write the same file, or a
        master would be the same file as an INPUT (however either is reached).
        Result::ok() when neither. Reads nothing but the files' names and identities. */
    static juce::Result check (const juce::StringArray& inputs, const juce::StringArray& outputs);

    /** Why input's master cannot be written in settings' format at all (longer
        than a track may be, or an AIFF file past its 4 GB), from the header as
        reader (input's, usable by a load job) gives it: its length after the
        output's rate conversion and settings' word length, before any work.
        Result::ok() when it can. */
    static juce::Result checkSize (const juce::AudioFormatReader& reader, const juce::File& input,
                                   const OutputSettings& settings);
};

} // namespace tarnwell

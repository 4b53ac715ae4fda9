#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** Replaces a small text file (the presets, the settings) so that it holds either
    its old or its new content, never part of either, whatever happens on the way. */
class TextFileReplacement final
{
public:
    /** Writes text to a temporary file in file's folder, which is renamed over
        file only when every byte was written and flushed. Returns Result::ok()
        when file now holds text, else why it does not. */
    static juce::Result replaceContent (const juce::File& file, const juce::String& text);
};

} // namespace tarnwell

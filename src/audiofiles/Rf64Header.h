#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** Turns a finished RIFF WAV file whose sizes pass 32 bits into RF64, in place.

    JUCE's writer writes RF64 itself once the audio passes 4 GB, but a file whose
    audio stays just below while its headers and metadata take it past 4 GB gets a
    RIFF size that wraps around, and readers then see a short file. Whatever the
    writer chose, the file's own length decides here: past the limit, the JUNK
    chunk JUCE reserves after "WAVE" becomes the "ds64" chunk that holds the real
    sizes, and the 32-bit size fields say so (0xffffffff). */
class Rf64Header final
{
public:
    /** The largest RIFF size (the file's length less 8) a 32-bit field holds. */
    static constexpr juce::int64 riffSizeLimit = 0xffffffffLL;

    /** Rewrites wav's header as RF64 when its RIFF size passes limit (a
        parameter so that small files can be held to the same choice); leaves it
        alone otherwise, and when it already is RF64. Returns why it could not. */
    static juce::Result promoteIfLarger (const juce::File& wav, juce::int64 limit = riffSizeLimit);
};

} // namespace tarnwell

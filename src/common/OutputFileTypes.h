#pragma once

#include "common/AudioFileFormat.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace tarnwell
{

/** The files Tarnwell writes: each container's name on the command line, its
    label on the save screen, the extension it gets, the extensions that choose
    it, and the word lengths it holds. The export, the command-line tool and the
    save screen all ask here, so what one writes the others write too. */
class OutputFileTypes final
{
public:
    /** Every container, in the order the save screen and the help list them. */
    static const std::array<AudioFileFormat, 3>& all();

    /** "wav", "aiff", "flac": the command line's word for format. */
    static juce::String nameOf (AudioFileFormat format);

    /** "WAV", "AIFF", "FLAC": how messages and the save screen name format. */
    static juce::String labelOf (AudioFileFormat format);

    /** ".wav", ".aif", ".flac": the extension a new file of format gets. */
    static juce::String extensionOf (AudioFileFormat format);

    /** Every extension that chooses a container, in the order of all(): ".wav",
        ".aif", ".aiff", ".flac". */
    static juce::StringArray allExtensions();

    /** The container a command-line word names, in any case. */
    static std::optional<AudioFileFormat> fromName (const juce::String& name);

    /** The container a file name's extension chooses (".wav", ".aif", ".aiff",
        ".flac", in any case), or nothing. */
    static std::optional<AudioFileFormat> fromExtension (const juce::File& file);

    /** Whether format holds samples of bitsPerSample: 16 and 24 everywhere,
        32-bit float in WAV only. */
    static bool supports (AudioFileFormat format, int bitsPerSample);
};

} // namespace tarnwell

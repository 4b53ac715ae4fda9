#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The versions of the program and of the libraries that shape a master's
    samples: libsoxr (rate conversion), libebur128 (loudness), libmpg123 (MP3
    decoding) and libFLAC (FLAC decoding and encoding). Equal versions and equal
    settings give equal bytes; a rebuild under other versions may not. */
struct SoftwareVersions
{
    juce::String tarnwell;
    juce::String libsoxr;
    juce::String libebur128;
    juce::String libmpg123;
    juce::String libflac;

    /** The versions this program runs with. */
    static SoftwareVersions current();

    /** One text per version that differs, naming it and both values
        ("libsoxr 0.1.2, here 0.1.3"); empty when all are equal. */
    juce::StringArray differencesFrom (const SoftwareVersions& here) const;

    bool operator== (const SoftwareVersions& other) const = default;
};

} // namespace tarnwell

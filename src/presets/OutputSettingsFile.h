#pragma once

#include "common/OutputSettings.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The application's output settings (ceiling, loudness target, dither and the
    save screen's sample rate) kept in settings.xml in the data folder, beside the
    presets. A missing or damaged file, or a value out of range, gives the
    default for what cannot be read, so the application always starts. */
class OutputSettingsFile final
{
public:
    static constexpr const char* fileName = "settings.xml";

    explicit OutputSettingsFile (juce::File dataFolder);

    juce::File getFile() const { return file; }

    /** The stored settings; the container and word length are the defaults,
        since the save screen's buttons choose them for each save. */
    OutputSettings load() const;

    /** Replaces the file with settings, whole, through a temporary file. Returns
        whether it was written; the old file stays when not. */
    bool save (const OutputSettings& settings) const;

private:
    juce::File file;
};

} // namespace tarnwell

#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The names of the last file a load job was given, as the save screen and the
    diagnostic lines use them. */
struct LoadedFileNames
{
    /** The names of file; folderPath keeps its final separator. */
    static LoadedFileNames of (const juce::File& file);

    juce::String fileName;
    juce::String fullPath;
    juce::String folderPath;
    juce::String fileExtension;
    juce::String baseName;
};

} // namespace tarnwell

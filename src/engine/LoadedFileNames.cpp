/*
 * Builds every name form from one juce::File.
 */
#include "engine/LoadedFileNames.h"

namespace tarnwell
{

LoadedFileNames LoadedFileNames::of (const juce::File& file)
{
    LoadedFileNames names;
    names.fileName = file.getFileName();
    names.fullPath = file.getFullPathName();
    // Cutting the name's length off the full path leaves the folder with its trailing separator.
    names.folderPath = names.fullPath.dropLastCharacters (names.fileName.length());
    names.fileExtension = file.getFileExtension();
    names.baseName = file.getFileNameWithoutExtension();
    return names;
}

} // namespace tarnwell

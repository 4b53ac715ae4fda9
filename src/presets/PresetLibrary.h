#pragma once

#include "presets/Preset.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace tarnwell
{

/** The preset list and its file, presets.xml in the data folder. The file is read
    once at start-up and rewritten whole after every add and delete. Message thread. */
class PresetLibrary final
{
public:
    /** The content of a new presets file: the five protected factory presets, on one line. */
    static const char* const factoryPresetsXml;

    /** The folder below which the data folder lives unless a caller (a test) redirects it:
        the user's application-data folder. */
    static juce::File defaultApplicationDataFolder();

    /** The data folder of the presets below applicationDataFolder. */
    static juce::File dataFolderFor (const juce::File& applicationDataFolder);

    /** Finds or creates the data folder below applicationDataFolder, writes the
        factory file when there is none, and reads the list from the file. */
    void load (const juce::File& applicationDataFolder);

    /** Rewrites the presets file from the list. The new text replaces the old file
        in one step, so an interrupted save never loses the presets already stored.
        Returns why the file could not be replaced, or Result::ok(). */
    juce::Result save() const;

    /** Appends a preset; returns its list index. */
    int add (std::unique_ptr<Preset> preset);

    /** Removes the preset at index; false when there is none or it is protected. */
    bool remove (int index);

    int size() const { return (int) presets.size(); }
    const Preset* get (int index) const;

    /** The whole file text for the current list. */
    juce::String toFileText() const;

    juce::String dataFolderPath;
    juce::String presetsFilePath;

private:
    void readFile();

    std::vector<std::unique_ptr<Preset>> presets;
};

} // namespace tarnwell

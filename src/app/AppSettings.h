#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tarnwell
{

/** The application's own settings, kept in the data folder (window.xml): the
    window's scale. */
class AppSettings final
{
public:
    static constexpr float smallestScale = 1.0f;
    static constexpr float largestScale = 2.0f;

    /** Reads the settings kept in dataFolder; a missing or unreadable file gives the defaults. */
    explicit AppSettings (const juce::File& dataFolder);

    /** The window's size over the layout's, from smallestScale to largestScale; 1 at first. */
    float getWindowScale() const;

    /** Keeps scale (brought into range) and writes the file at once when it changed. */
    void setWindowScale (float scale);

    static float limitScale (float scale);

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};

} // namespace tarnwell

#pragma once

#include "common/MasteringParameters.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** A named snapshot of the ten mastering parameters. */
class Preset final
{
public:
    /** The version written into the presets the user adds. */
    static constexpr const char* buildVersion = "1.0.1005";

    juce::String name;
    juce::String version;
    bool isProtected = false;

    /** Positions in parameter order, kept as read (a file may hold values outside 0..1). */
    ParameterValues values{};

    /** The preset's element as the presets file stores it, on one line. */
    juce::String toXml() const;

    /** Fills the preset from a preset element; a missing child reads as empty text. */
    void fromXml (const juce::XmlElement& element);

    /** The name as XML text that reads back as the same name: the five special
        characters and carriage returns as entities, a name of whitespace alone as
        a CDATA section; every other byte unchanged. */
    static juce::String escapeName (const juce::String& text);

    /** General notation with at most six significant digits and no trailing zeros ("0.73", "1", "1.5"). */
    static juce::String formatValue (float value);
};

} // namespace tarnwell

#pragma once

#include "presets/OutputSettingsFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarnwell
{

class OptionsScene;
class Processor;
class SaveScene;

/** Keeps the output settings in one place: read from settings.xml at start,
    shown on the options and save screens, handed to the processor (which
    remakes B with them), and written back whole whenever the user changes one.
    Message thread only. */
class OutputSettingsController final
{
public:
    OutputSettingsController (OptionsScene& options, SaveScene& save);
    ~OutputSettingsController();

    /** Reads the settings kept in dataFolder and hands them to the screens and to
        processor, which may be null until the scene has one. */
    void load (const juce::File& dataFolder, Processor* processor);

    const OutputSettings& getSettings() const { return settings; }

    /** Shows newSettings on the screens and takes them as if the user had chosen them. */
    void take (const OutputSettings& newSettings);

    /** Told the settings when they are read and whenever they change. */
    std::function<void (const OutputSettings&)> onSettingsChanged;

private:
    void changed (const OutputSettings& newSettings);
    void store();

    OptionsScene& optionsScene;
    SaveScene& saveScene;
    Processor* processor = nullptr;
    std::unique_ptr<OutputSettingsFile> file;
    OutputSettings settings;

    JUCE_DECLARE_NON_COPYABLE (OutputSettingsController)
};

} // namespace tarnwell

/*
 * Keeps one OutputSettings value and relays it between the options scene, the save scene, a
 * settings file and the processor. load must come first: it makes the file, reads the settings and
 * pushes them everywhere. After that, every edit from either scene and every take goes through
 * changed, which stores the value, updates the processor, writes the file and notifies
 * onSettingsChanged. The scene callbacks capture this, so the destructor clears them.
 */
#include "scenes/OutputSettingsController.h"

#include "common/DiagnosticLog.h"
#include "engine/Processor.h"
#include "scenes/OptionsScene.h"
#include "scenes/SaveScene.h"

namespace tarnwell
{

OutputSettingsController::OutputSettingsController (OptionsScene& options, SaveScene& save)
    : optionsScene (options)
    , saveScene (save)
{
    optionsScene.onOutputSettingsChanged = [this] (const OutputSettings& chosen)
    {
        // The options scene's copy may carry a stale rate, so the rate already held, which the
        // save scene sets, is kept.
        auto next = chosen;
        next.outputRate = settings.outputRate;
        changed (next);
    };
    saveScene.onOutputRateChanged = [this] (std::optional<int> rate)
    {
        // A rate picked on the save screen keeps every other setting as it is.
        auto next = settings;
        next.outputRate = rate;
        changed (next);
    };
}

OutputSettingsController::~OutputSettingsController()
{
    optionsScene.onOutputSettingsChanged = nullptr;
    saveScene.onOutputRateChanged = nullptr;
}

void OutputSettingsController::load (const juce::File& dataFolder, Processor* newProcessor)
{
    processor = newProcessor;
    file = std::make_unique<OutputSettingsFile> (dataFolder);
    settings = file->load();
    optionsScene.setOutputSettings (settings);
    saveScene.setOutputRate (settings.outputRate);
    // With a null processor the settings still reach the screens; nothing reaches a processor
    // until load is given one.
    if (processor != nullptr)
        processor->setOutputSettings (settings);
    if (onSettingsChanged)
        onSettingsChanged (settings);
}

void OutputSettingsController::take (const OutputSettings& newSettings)
{
    // changed only stores and forwards, so take shows the new settings on both screens first.
    optionsScene.setOutputSettings (newSettings);
    saveScene.setOutputRate (newSettings.outputRate);
    changed (newSettings);
}

void OutputSettingsController::changed (const OutputSettings& newSettings)
{
    const auto previous = settings;
    settings = newSettings;

    // B is made at the source's rate: a new output rate only changes what is saved.
    auto withoutRate = [] (OutputSettings s)
    {
        s.outputRate.reset();
        return s;
    };
    // Both copies are compared with the rate cleared, so changing only the rate, say 44100 to
    // 48000, leaves the processor untouched.
    if (processor != nullptr && !(withoutRate (previous) == withoutRate (settings)))
        processor->setOutputSettings (settings);

    store();
    if (onSettingsChanged)
        onSettingsChanged (settings);
}

void OutputSettingsController::store()
{
    // Before load the file is null and changes stay in memory only; a failed write is only logged.
    if (file != nullptr && !file->save (settings))
        DiagnosticLog::line ("Could not write ", file->getFile().getFullPathName());
}

} // namespace tarnwell

#include "app/TarnwellApplication.h"

#include "common/DiagnosticLog.h"
#include "common/MasteringParameters.h"

namespace tarnwell
{

void TarnwellApplication::initialise (const juce::String&)
{
    storeMasteringParameters (startupParameterValues);
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    mainWindow->setResizeLimits (800, 400, 840, 540);
    DiagnosticLog::line ("App initialized");
}

void TarnwellApplication::shutdown()
{
    mainWindow.reset();
}

} // namespace tarnwell

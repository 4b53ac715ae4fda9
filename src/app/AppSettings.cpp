#include "app/AppSettings.h"

#include "app/DiagnosticLog.h"

namespace tarnwell
{

AppSettings::AppSettings()
{
    DiagnosticLog::line ("Loading app settings");
}

} // namespace tarnwell

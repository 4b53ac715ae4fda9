#include "app/AppSettings.h"

#include "common/DiagnosticLog.h"

namespace tarnwell
{

AppSettings::AppSettings()
{
    DiagnosticLog::line ("Loading app settings");
}

} // namespace tarnwell

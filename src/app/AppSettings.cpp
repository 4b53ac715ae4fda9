/*
 * Keeps the window scale in an XML properties file in the data folder. The value is brought into
 * range on every read and every write, and the file is saved only when setWindowScale changes the
 * value.
 */
#include "app/AppSettings.h"

#include "common/DiagnosticLog.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    const juce::Identifier windowScaleKey ("windowScale");

    juce::PropertiesFile::Options fileOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // Written when a setting changes, not on a timer.
        options.millisecondsBeforeSaving = -1;
        return options;
    }
} // namespace

AppSettings::AppSettings (const juce::File& dataFolder)
    : properties (
          std::make_unique<juce::PropertiesFile> (dataFolder.getChildFile ("window.xml"), fileOptions()))
{
    DiagnosticLog::line ("Loading app settings");
}

float AppSettings::limitScale (float scale)
{
    // NaN or infinity reads as smallestScale; any other value is clamped, so 3.5 gives 2 and 0.5
    // gives 1.
    return std::isfinite (scale) ? juce::jlimit (smallestScale, largestScale, scale) : smallestScale;
}

float AppSettings::getWindowScale() const
{
    return limitScale ((float) properties->getDoubleValue (windowScaleKey.toString(), 1.0));
}

void AppSettings::setWindowScale (float scale)
{
    scale = limitScale (scale);
    // The new value is compared with the stored one after clamping, so repeating the current
    // value, or asking again for a value beyond either end of the range, writes nothing.
    if (scale == getWindowScale())
        return;

    properties->setValue (windowScaleKey.toString(), (double) scale);
    // With automatic saving turned off, this call is the only thing that writes the file.
    if (!properties->saveIfNeeded())
        DiagnosticLog::line ("Window settings not saved: ", properties->getFile().getFullPathName());
}

} // namespace tarnwell

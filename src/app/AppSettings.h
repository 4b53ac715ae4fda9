#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tarnwell
{

/** The application's settings holder. The program stores no settings: the slot
    for a properties object stays empty. */
class AppSettings final
{
public:
    AppSettings();

private:
    std::unique_ptr<juce::ApplicationProperties> properties;
};

} // namespace tarnwell

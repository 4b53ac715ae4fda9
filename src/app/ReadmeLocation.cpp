/*
 * Looks for the README under the installed prefix first, then in the checkout, and returns an
 * empty File when neither has one.
 */
#include "app/ReadmeLocation.h"

namespace tarnwell
{

juce::File ReadmeLocation::find (const juce::File& executable, const juce::File& sourceTree)
{
    // The executable's grandparent is the prefix: /usr/bin/tarnwell gives /usr.
    const auto prefix = executable.getParentDirectory().getParentDirectory();
    for (const auto& readme :
         {prefix.getChildFile ("share/doc/tarnwell/README.md"), sourceTree.getChildFile ("README.md")})
        if (readme.existsAsFile())
            return readme;
    return {};
}

juce::File ReadmeLocation::forThisProgram()
{
    return find (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                 juce::File (TARNWELL_SOURCE_DIR));
}

} // namespace tarnwell

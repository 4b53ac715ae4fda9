#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** Where the program's manual, its README, is: installed with the program under
    share/doc/tarnwell of the prefix it runs from (/usr/share/doc/tarnwell for the
    package), or, for a program run from a build tree, the checkout's. */
class ReadmeLocation final
{
public:
    /** The README for the program at executable, built from the checkout at
        sourceTree; File() when neither has one. */
    static juce::File find (const juce::File& executable, const juce::File& sourceTree);

    /** The README for the program running now. */
    static juce::File forThisProgram();
};

} // namespace tarnwell

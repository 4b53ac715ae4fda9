#pragma once

#include "engine/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarnwell
{

/** Says what is loaded: the mix's file name over the upper picture and in the
    window's title, the reference's beside REFERENCE. It follows the processor
    from the main scene's timer: the mix's name changes when a load has read its
    file (a load under way or one that failed leaves the name of the source still
    there), and the reference's while there is one. The tags take no clicks.
    Message thread only. */
class LoadedNames final
{
public:
    LoadedNames();

    /** Adds the two tags to parent, above the children it holds so far. */
    void addTo (juce::Component& parent);

    /** Puts the mix's tag in the top left corner of picture and the reference's
        just left of referenceButton, both in the tags' parent's coordinates. */
    void place (juce::Rectangle<int> picture, juce::Rectangle<int> referenceButton);

    /** Takes the names of what processor holds now. */
    void follow (const Processor& processor);

    const juce::String& getMixName() const { return mixName; }

    /** Told the mix's name (empty when there is none) whenever it changes. */
    std::function<void (const juce::String& mixName)> onMixNameChanged;

    /** The window's title: the mix's name, then the program's; the program's alone without a mix. */
    static juce::String windowTitle (const juce::String& mixName, const juce::String& programName);

private:
    void showMixName (const juce::String& name);
    void showReferenceName (const juce::String& name);
    static void setUpTag (juce::Label& tag);
    static int widthFor (const juce::Label& tag, int widest);

    juce::Label mixTag, referenceTag;
    juce::String mixName;
    juce::Rectangle<int> picture, referenceButton;
};

} // namespace tarnwell

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tarnwell
{

/** Parses the text of the program's XML files with JUCE's parser, first
    refusing what that parser cannot read safely: a processing instruction
    after the document element has begun. Followed by text inside an element,
    one makes JUCE 7's parser go round the same spot for ever, so a damaged
    presets or settings file would hang the program as it starts. The files
    the program writes hold no such thing. */
class XmlText final
{
public:
    /** The document element of text; nothing, with why in error, when the text
        cannot be read. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error);
};

} // namespace tarnwell

/*
 * Refuses XML text that holds a processing instruction once an element has begun, found by a plain
 * character scan. Any other text goes to juce::XmlDocument, and parse returns its root or its
 * parse error.
 */
#include "common/XmlText.h"

namespace tarnwell
{

namespace
{
    /** Whether a processing instruction ("<?") follows the start of the first element. */
    bool hasInstructionInsideElements (const juce::String& text)
    {
        auto p = text.getCharPointer();
        bool inElements = false;
        for (; !p.isEmpty(); ++p)
        {
            if (*p != '<')
                continue;
            const auto next = p[1];
            if (next == '?' && inElements)
                return true;
            // Any '<' not followed by '?' or '!' opens the elements, so a declaration or comment
            // before the root leaves inElements false; for example, "<?xml?><a><?x?>" returns true
            // at its third '<'.
            if (next != '?' && next != '!')
                inElements = true;
        }
        return false;
    }
} // namespace

std::unique_ptr<juce::XmlElement> XmlText::parse (const juce::String& text, juce::String& error)
{
    if (hasInstructionInsideElements (text))
    {
        error = "a processing instruction inside the document";
        return nullptr;
    }

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr)
        error = document.getLastParseError();
    return root;
}

} // namespace tarnwell

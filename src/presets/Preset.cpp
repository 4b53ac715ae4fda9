#include "presets/Preset.h"

#include "common/DiagnosticLog.h"

#include <sstream>

namespace tarnwell
{

namespace
{
    const juce::XmlElement* childIgnoringCase (const juce::XmlElement& parent, const juce::String& tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }

    juce::String textOfChild (const juce::XmlElement& parent, const juce::String& tag)
    {
        if (auto* child = childIgnoringCase (parent, tag))
            return child->getAllSubText();
        return {};
    }
} // namespace

juce::String Preset::escapeName (const juce::String& text)
{
    // The reader drops a text that is only whitespace, except in a CDATA section,
    // which it also takes verbatim (carriage returns included).
    if (text.isNotEmpty() && !text.containsNonWhitespaceChars())
        return "<![CDATA[" + text + "]]>";

    juce::String escaped;
    escaped.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    for (auto c : text)
    {
        switch (c)
        {
            case '&':
                escaped << "&amp;";
                break;
            case '"':
                escaped << "&quot;";
                break;
            case '\'':
                escaped << "&apos;";
                break;
            case '<':
                escaped << "&lt;";
                break;
            case '>':
                escaped << "&gt;";
                break;
            case '\r':
                // A raw carriage return would be read back as a line feed.
                escaped << "&#13;";
                break;
            default:
                escaped << juce::String::charToString (c);
                break;
        }
    }

    return escaped;
}

juce::String Preset::formatValue (float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

juce::String Preset::toXml() const
{
    juce::String xml;
    xml << "<preset>"
        << "<name>" << escapeName (name)
        << "</name>"
        // The version is escaped like the name: a version read from a file may hold
        // the special characters, and writing them raw would make the next read fail.
        << "<version>" << escapeName (version) << "</version>"
        << "<protected>" << (isProtected ? "true" : "false") << "</protected>"
        << "<data>";

    for (size_t i = 0; i < values.size(); ++i)
        xml << "<" << parameterKeys[i] << ">" << formatValue (values[i]) << "</" << parameterKeys[i] << ">";

    xml << "</data>"
        << "</preset>";
    return xml;
}

void Preset::fromXml (const juce::XmlElement& element)
{
    name = textOfChild (element, "name");
    isProtected = textOfChild (element, "protected") == "true";
    version = textOfChild (element, "version");

    values.fill (0.0f);
    if (auto* data = childIgnoringCase (element, "data"))
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = textOfChild (*data, parameterKeys[i]).getFloatValue();

    DiagnosticLog::line (name);
}

} // namespace tarnwell

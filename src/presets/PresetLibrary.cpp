/*
 * Keeps the preset list as owned Preset objects and mirrors it to presets.xml. load fixes the
 * folder and file paths, writes the factory text when the file is absent, then readFile rebuilds
 * the list. save writes toFileText, which wraps each Preset::toXml in the same <xml><presets>
 * frame that readFile looks for. readFile depends on the presetsFilePath that load sets.
 */
#include "presets/PresetLibrary.h"

#include "common/DiagnosticLog.h"
#include "common/TextFileReplacement.h"
#include "common/XmlText.h"

namespace tarnwell
{

// clang-format off
const char* const PresetLibrary::factoryPresetsXml =
    "<xml><presets>"
    "<preset><name>Mastering Quick Win</name><protected>true</protected><version>1.0.0</version><data><lowCut>0.5</lowCut><lowGain>0.73</lowGain><bodyGain>0.4</bodyGain><clarity>0.5</clarity><brightness>0.67</brightness><loudness>0.5</loudness><compression>0.3</compression><quality>0.8</quality><lowCutStereo>0.85</lowCutStereo><loudnessRelease>0.5</loudnessRelease></data></preset>"
    "<preset><name>Vintage 70s</name><protected>true</protected><version>1.0.0</version><data><lowCut>0.5</lowCut><lowGain>0.2</lowGain><bodyGain>0.4</bodyGain><clarity>0.5</clarity><brightness>0.35</brightness><loudness>0.25</loudness><compression>0.5</compression><quality>0.8</quality><lowCutStereo>0.5</lowCutStereo><loudnessRelease>0.5</loudnessRelease></data></preset>"
    "<preset><name>Vintage 80s</name><protected>true</protected><version>1.0.0</version><data><lowCut>0.3</lowCut><lowGain>0.5</lowGain><bodyGain>0.3</bodyGain><clarity>0.6</clarity><brightness>0.45</brightness><loudness>0.35</loudness><compression>0.5</compression><quality>0.8</quality><lowCutStereo>0.5</lowCutStereo><loudnessRelease>0.5</loudnessRelease></data></preset>"
    "<preset><name>Indie</name><protected>true</protected><version>1.0.0</version><data><lowCut>0.3</lowCut><lowGain>0.6</lowGain><bodyGain>0.3</bodyGain><clarity>0.6</clarity><brightness>0.6</brightness><loudness>0.45</loudness><compression>0.5</compression><quality>0.8</quality><lowCutStereo>0.75</lowCutStereo><loudnessRelease>0.5</loudnessRelease></data></preset>"
    "<preset><name>EDM</name><protected>true</protected><version>1.0.0</version><data><lowCut>0.33</lowCut><lowGain>0.76</lowGain><bodyGain>0.18</bodyGain><clarity>0.6</clarity><brightness>0.72</brightness><loudness>0.65</loudness><compression>0.25</compression><quality>0.8</quality><lowCutStereo>0.75</lowCutStereo><loudnessRelease>0.5</loudnessRelease></data></preset>"
    "</presets></xml>";
// clang-format on

namespace
{
    /** Strict UTF-8: no stray continuation bytes, no sequence cut off by the end. */
    bool isValidUtf8 (const juce::uint8* data, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = data[i];
            // The lead byte gives the continuation count: below 0x80 none, 110xxxxx one, 1110xxxx
            // two, 11110xxx three. Any other lead, such as a stray 10xxxxxx, maps to 4 and is
            // refused; for example 0xE2 >> 4 is 0xE, so it needs two.
            const size_t extra = lead < 0x80           ? 0
                                 : (lead >> 5) == 0x6  ? 1
                                 : (lead >> 4) == 0xE  ? 2
                                 : (lead >> 3) == 0x1E ? 3
                                                       : 4;
            // size - i - 1 is the number of bytes left after the lead, and it cannot wrap because
            // i < size. A lead needing two with only one left fails here.
            if (extra == 4 || extra > size - i - 1)
                return false;
            for (size_t k = 1; k <= extra; ++k)
                if ((data[i + k] & 0xC0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

    // Matching ignores case, and the first match wins when there are several.
    const juce::XmlElement* firstChildIgnoringCase (const juce::XmlElement& parent, const juce::String& tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }
} // namespace

juce::File PresetLibrary::defaultApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File PresetLibrary::dataFolderFor (const juce::File& applicationDataFolder)
{
    return applicationDataFolder.getChildFile ("Orlent/Tarnwell");
}

void PresetLibrary::load (const juce::File& applicationDataFolder)
{
    // Kept with a trailing slash because presetsFilePath is built by appending the file name to
    // it.
    dataFolderPath = dataFolderFor (applicationDataFolder).getFullPathName() + "/";
    const juce::File dataFolder (dataFolderPath);

    // A folder that cannot be created is only logged; load still goes on to the factory write and
    // the read.
    if (dataFolder.isDirectory())
        DiagnosticLog::line ("dir exists : ", dataFolderPath);
    else if (dataFolder.createDirectory().wasOk())
        DiagnosticLog::line ("Created dir : ", dataFolderPath);
    else
        DiagnosticLog::line ("failed - Created dir : ", dataFolderPath);

    presetsFilePath = dataFolderPath + "presets.xml";
    const juce::File presetsFile (presetsFilePath);

    // An existing file is never overwritten here, even an unreadable one; the factory presets
    // appear only when the file is absent.
    if (!presetsFile.exists())
        TextFileReplacement::replaceContent (presetsFile, juce::String::fromUTF8 (factoryPresetsXml));

    readFile();
}

void PresetLibrary::readFile()
{
    // Cleared first, so each early return below leaves an empty list rather than the previous one.
    presets.clear();

    // JUCE's XML parser reads past the end of text that is not valid UTF-8, so
    // such a file is reported as malformed before it gets there.
    juce::MemoryBlock bytes;
    juce::File (presetsFilePath).loadFileAsData (bytes);
    if (!isValidUtf8 (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize()))
    {
        // The file itself is left as it is, but a later save writes the current list over it.
        DiagnosticLog::line ("XML Err: ", "the presets file is not UTF-8 text");
        DiagnosticLog::line();
        return;
    }

    juce::String error;
    const auto root = XmlText::parse (
        juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()), error);

    if (root == nullptr)
    {
        DiagnosticLog::line ("XML Err: ", error);
        DiagnosticLog::line();
        return;
    }

    // Only the first presets child of the root is read, whatever the root's own tag is.
    const auto* list = firstChildIgnoringCase (*root, "presets");
    DiagnosticLog::line ("xml elems : ", list != nullptr ? list->getNumChildElements() : 0);

    if (list == nullptr)
        return;

    // Every child element becomes a preset, whatever its tag; fromXml gives missing parts empty
    // text and zero values.
    for (auto* element : list->getChildIterator())
    {
        auto preset = std::make_unique<Preset>();
        preset->fromXml (*element);
        presets.push_back (std::move (preset));
    }
}

juce::String PresetLibrary::toFileText() const
{
    // Same frame as the factory text and as readFile expects, so a saved file reads back into the
    // same list.
    juce::String text ("<xml><presets>");
    for (const auto& preset : presets)
        text << preset->toXml();
    text << "</presets></xml>";
    return text;
}

juce::Result PresetLibrary::save() const
{
    const auto text = toFileText();
    // The whole file text goes to the diagnostic log on each save.
    DiagnosticLog::line (text);
    return TextFileReplacement::replaceContent (juce::File (presetsFilePath), text);
}

int PresetLibrary::add (std::unique_ptr<Preset> preset)
{
    presets.push_back (std::move (preset));
    return (int) presets.size() - 1;
}

bool PresetLibrary::remove (int index)
{
    // Protected presets, including the factory ones, are refused; a removal shifts each later
    // index down by one.
    if (index < 0 || index >= size() || presets[(size_t) index]->isProtected)
        return false;

    presets.erase (presets.begin() + index);
    return true;
}

const Preset* PresetLibrary::get (int index) const
{
    if (index < 0 || index >= size())
        return nullptr;
    return presets[(size_t) index].get();
}

} // namespace tarnwell

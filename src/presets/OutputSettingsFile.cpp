/*
 * Reads and writes the output settings as one OUTPUT element under a TARNWELL_SETTINGS root. Each
 * attribute has its own reader that falls back to a default on missing or bad text, so load never
 * fails. save writes each attribute in the text forms those readers accept: "off" for no ceiling,
 * "source" for no fixed rate, and "custom" plus a separate level for a custom target.
 */
#include "presets/OutputSettingsFile.h"

#include "common/TextFileReplacement.h"
#include "common/XmlText.h"

namespace tarnwell
{

namespace
{
    const juce::Identifier rootTag ("TARNWELL_SETTINGS");
    const juce::Identifier outputTag ("OUTPUT");
    const juce::Identifier ceilingAttribute ("ceiling");
    const juce::Identifier targetAttribute ("target");
    const juce::Identifier customTargetAttribute ("customTarget");
    const juce::Identifier ditherAttribute ("dither");
    const juce::Identifier rateAttribute ("rate");

    // Indexed by DitherMode's integer value in both readDither and save, so this order must match
    // the enum's.
    const char* const ditherNames[] = {"auto", "on", "off"};

    std::optional<double> readNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // Only digits, signs and points may appear, so text such as "12dB" is refused rather than
        // read as a partial number.
        if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789.-+"))
            return std::nullopt;
        return trimmed.getDoubleValue();
    }

    std::optional<double> readCeiling (const juce::XmlElement& output)
    {
        // A missing attribute reads as "-1.0" and goes through the same checks; "off" means no
        // ceiling, while an unreadable or out-of-range number gives the default ceiling rather
        // than none.
        const auto text = output.getStringAttribute (ceilingAttribute, "-1.0");
        if (text == "off")
            return std::nullopt;
        const auto value = readNumber (text);
        if (value.has_value() && OutputSettings::isValidCeiling (*value))
            return value;
        return OutputSettings::defaultCeilingDbtp;
    }

    LoudnessTarget readTarget (const juce::XmlElement& output)
    {
        const auto name = output.getStringAttribute (targetAttribute);
        if (const auto target = LoudnessTarget::named (name))
            return *target;
        // A custom target needs both the word "custom" and a customTarget number that
        // LoudnessTarget::custom accepts; anything else turns the target off.
        if (name == "custom")
            if (const auto value = readNumber (output.getStringAttribute (customTargetAttribute)))
                if (const auto target = LoudnessTarget::custom (*value))
                    return *target;
        return LoudnessTarget::off();
    }

    juce::String targetName (const LoudnessTarget& target)
    {
        // Custom targets save as the word "custom" with the level in its own attribute; other
        // kinds save their describe() text, which readTarget passes to LoudnessTarget::named.
        return target.getKind() == LoudnessTarget::Kind::custom ? juce::String ("custom") : target.describe();
    }

    DitherMode readDither (const juce::XmlElement& output)
    {
        const auto name = output.getStringAttribute (ditherAttribute);
        for (int mode = 0; mode < 3; ++mode)
            if (name == ditherNames[mode])
                return (DitherMode) mode;
        return DitherMode::automatic;
    }

    std::optional<int> readRate (const juce::XmlElement& output)
    {
        const auto value = readNumber (output.getStringAttribute (rateAttribute));
        // The value must be whole and accepted by isOutputRate: "44100.5" truncates to 44100 but
        // fails the equality, and "source" fails readNumber, so both give no fixed rate.
        if (value.has_value() && OutputSettings::isOutputRate ((int) *value) &&
            *value == (double) (int) *value)
            return (int) *value;
        return std::nullopt;
    }
} // namespace

OutputSettingsFile::OutputSettingsFile (juce::File dataFolder)
    : file (dataFolder.getChildFile (fileName))
{
}

OutputSettings OutputSettingsFile::load() const
{
    OutputSettings settings;
    juce::String error;
    const auto root = XmlText::parse (file.loadFileAsString(), error);
    // A missing file, text that is not XML, another root tag, or no OUTPUT child all return the
    // default-constructed settings whole.
    const auto* output =
        root != nullptr && root->hasTagName (rootTag) ? root->getChildByName (outputTag) : nullptr;
    if (output == nullptr)
        return settings;

    settings.ceilingDbtp = readCeiling (*output);
    settings.target = readTarget (*output);
    settings.dither = readDither (*output);
    settings.outputRate = readRate (*output);
    return settings;
}

bool OutputSettingsFile::save (const OutputSettings& settings) const
{
    juce::XmlElement root (rootTag);
    auto* output = root.createNewChildElement (outputTag);
    output->setAttribute (ceilingAttribute,
                          settings.ceilingDbtp.has_value() ? juce::String (*settings.ceilingDbtp, 1) : "off");
    output->setAttribute (targetAttribute, targetName (settings.target));
    if (settings.target.getKind() == LoudnessTarget::Kind::custom)
        output->setAttribute (customTargetAttribute, juce::String (settings.target.getLufs(), 1));
    output->setAttribute (ditherAttribute, ditherNames[(int) settings.dither]);
    output->setAttribute (rateAttribute,
                          settings.outputRate.has_value() ? juce::String (*settings.outputRate) : "source");

    // The data folder may not exist yet, so it is created first; the content is replaced only when
    // that succeeds.
    return file.getParentDirectory().createDirectory().wasOk() &&
           TextFileReplacement::replaceContent (file, root.toString()).wasOk();
}

} // namespace tarnwell

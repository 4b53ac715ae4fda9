/*
 * Maps each written container to its name, label and file extensions through one table, and finds
 * a format from a name or from a file's extension.
 */
#include "common/OutputFileTypes.h"

namespace tarnwell
{

namespace
{
    struct FileType
    {
        AudioFileFormat format;
        const char* name;
        const char* label;
        const char* extension;
        const char* otherExtension;
    };

    // AIFF has two extensions; extensionOf gives the first one, ".aif", and both are accepted when
    // reading an extension.
    constexpr std::array<FileType, 3> fileTypes{{
        {AudioFileFormat::wav, "wav", "WAV", ".wav", nullptr},
        {AudioFileFormat::aiff, "aiff", "AIFF", ".aif", ".aiff"},
        {AudioFileFormat::flac, "flac", "FLAC", ".flac", nullptr},
    }};

    const FileType& typeOf (AudioFileFormat format)
    {
        for (const auto& type : fileTypes)
            if (type.format == format)
                return type;
        // A format that is not in the table falls back to the WAV entry.
        return fileTypes.front();
    }
} // namespace

const std::array<AudioFileFormat, 3>& OutputFileTypes::all()
{
    static const std::array<AudioFileFormat, 3> formats{AudioFileFormat::wav, AudioFileFormat::aiff,
                                                        AudioFileFormat::flac};
    return formats;
}

juce::String OutputFileTypes::nameOf (AudioFileFormat format)
{
    return typeOf (format).name;
}

juce::String OutputFileTypes::labelOf (AudioFileFormat format)
{
    return typeOf (format).label;
}

juce::String OutputFileTypes::extensionOf (AudioFileFormat format)
{
    return typeOf (format).extension;
}

juce::StringArray OutputFileTypes::allExtensions()
{
    // The order follows the table with each second extension after its first: ".wav", ".aif",
    // ".aiff", ".flac".
    juce::StringArray extensions;
    for (const auto& type : fileTypes)
    {
        extensions.add (type.extension);
        if (type.otherExtension != nullptr)
            extensions.add (type.otherExtension);
    }
    return extensions;
}

// The match ignores case, so "FLAC" gives flac.
std::optional<AudioFileFormat> OutputFileTypes::fromName (const juce::String& name)
{
    for (const auto& type : fileTypes)
        if (name.equalsIgnoreCase (type.name))
            return type.format;
    return std::nullopt;
}

std::optional<AudioFileFormat> OutputFileTypes::fromExtension (const juce::File& file)
{
    // getFileExtension includes the dot, matching table entries such as ".aif", and case is
    // ignored, so "Mix.AIFF" gives aiff.
    const auto extension = file.getFileExtension();
    for (const auto& type : fileTypes)
        if (extension.equalsIgnoreCase (type.extension) ||
            (type.otherExtension != nullptr && extension.equalsIgnoreCase (type.otherExtension)))
            return type.format;
    return std::nullopt;
}

bool OutputFileTypes::supports (AudioFileFormat format, int bitsPerSample)
{
    // WAV accepts 16, 24 or 32 bits per sample; AIFF and FLAC accept only 16 or 24.
    if (format == AudioFileFormat::wav)
        return bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    return bitsPerSample == 16 || bitsPerSample == 24;
}

} // namespace tarnwell

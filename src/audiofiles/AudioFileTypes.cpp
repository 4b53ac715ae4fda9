/*
 * Keeps the accepted extensions in one static list, from which the check, the chooser filter and
 * the messages all derive, and registers one reader per type with a format manager. The list and
 * registerFormats are kept apart, so a new type must be added to both to be offered and read.
 */
#include "audiofiles/AudioFileTypes.h"

#include "audiofiles/Float64WavAudioFormat.h"
#include "audiofiles/Mp4AudioFormat.h"
#include "audiofiles/Mpg123AudioFormat.h"
#include "audiofiles/OpusAudioFormat.h"
#include "audiofiles/PlausibleLengthAudioFormat.h"

namespace tarnwell
{

const juce::StringArray& AudioFileTypes::extensions()
{
    // packaging/CMakeLists.txt reads this list for the desktop entry's MIME types.
    static const juce::StringArray accepted{".wav", ".aif", ".aiff", ".mp3", ".flac",
                                            ".ogg", ".m4a", ".mp4",  ".opus"};
    return accepted;
}

bool AudioFileTypes::isAccepted (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    // getFileExtension keeps the dot, as the list does, and true makes contains ignore case, so
    // "TAKE.WAV" passes; a name without an extension is refused before the lookup.
    return extension.isNotEmpty() && extensions().contains (extension, true);
}

juce::String AudioFileTypes::chooserWildcard()
{
    juce::StringArray patterns;
    for (const auto& extension : extensions())
        patterns.add ("*" + extension);
    // Each extension gets a "*" and the patterns are joined by ";", e.g. ".wav" and ".aif" give
    // "*.wav;*.aif".
    return patterns.joinIntoString (";");
}

juce::String AudioFileTypes::description()
{
    return "WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus";
}

juce::String AudioFileTypes::extensionList()
{
    return extensions().joinIntoString (", ");
}

void AudioFileTypes::registerFormats (juce::AudioFormatManager& formats)
{
    // true makes WAV the manager's default. createReader tries the formats in this order, so the
    // 64-bit float WAV reader gets a WAV file only when JUCE's WAV reader refuses it.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new Float64WavAudioFormat(), false);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
    // Each compressed reader is handed to PlausibleLengthAudioFormat through a unique_ptr, which
    // gives the wrapper ownership of it.
    formats.registerFormat (new PlausibleLengthAudioFormat (std::make_unique<juce::FlacAudioFormat>()),
                            false);
    formats.registerFormat (new PlausibleLengthAudioFormat (std::make_unique<juce::OggVorbisAudioFormat>()),
                            false);
    formats.registerFormat (new PlausibleLengthAudioFormat (std::make_unique<Mp4AudioFormat>()), false);
    formats.registerFormat (new PlausibleLengthAudioFormat (std::make_unique<OpusAudioFormat>()), false);
}

} // namespace tarnwell

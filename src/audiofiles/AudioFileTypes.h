#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwell
{

/** The audio files the program reads: their extensions, the file chooser's
    filter, the words that name them in messages, and the format manager that
    reads them. The drop test, the chooser and the command-line tool all ask
    here, so what one accepts the others accept too. */
class AudioFileTypes final
{
public:
    /** ".wav", ".aif", ".aiff", ".mp3", ".flac", ".ogg", ".m4a", ".mp4", ".opus". */
    static const juce::StringArray& extensions();

    /** Whether file's extension, in any case, is one of extensions(). */
    static bool isAccepted (const juce::File& file);

    /** The file chooser's patterns: "*.wav;*.aif;..." */
    static juce::String chooserWildcard();

    /** "WAV, AIFF, MP3, FLAC, Ogg Vorbis, AAC, ALAC or Opus", for messages that name the accepted types. */
    static juce::String description();

    /** extensions() as a list for messages: ".wav, .aif, .aiff, .mp3, .flac, .ogg, .m4a, .mp4, .opus". */
    static juce::String extensionList();

    /** Registers a reader for every accepted type with formats, WAV first as the
        default. MP3 is read by libmpg123 with the encoder's delay and padding
        removed; WAV files of 64-bit float samples, which JUCE's reader refuses,
        by a reader of their own; FLAC and Ogg Vorbis by JUCE; AAC and ALAC in MP4
        through FFmpeg's libraries and Opus through libopusfile, both gaplessly.
        The compressed formats refuse a header that claims more audio than the
        file could hold. */
    static void registerFormats (juce::AudioFormatManager& formats);
};

} // namespace tarnwell

#pragma once

#include "passes/TrackLength.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace tarnwell
{

/** Opens the audio files the program reads and decides whether a load job can
    use them: the processor's load job and the command-line tool both come
    here, so they accept and refuse the same files. */
class AudioFileLoader final
{
public:
    /** Whether file can be offered to a load job: a file, present, readable,
        not empty, of an accepted type and not too long (checkLength). The failure's message follows the
        file's name ("does not exist", "is empty", ...). */
    static juce::Result checkInput (const juce::File& file);

    /** checkInput without the length, which asks a reader: what a caller that
        opens its own reader checks before it (checkLength with that reader). */
    static juce::Result checkFile (const juce::File& file);

    /** The longest source a load job reads: its buffers count samples in 32
        bits, less the headroom the passes need (TrackLength). */
    static constexpr juce::int64 maxFrames = TrackLength::maxFrames;

    /** Why file is too long to load (more than maxFrames frames, with its
        length in hours), read from its header alone; Result::ok() when it is
        not, and when no reader takes it (the load says why). */
    static juce::Result checkLength (const juce::File& file);

    /** checkLength with a reader of file already open (createReader's). */
    static juce::Result checkLength (const juce::AudioFormatReader& reader, const juce::File& file);

    /** JUCE's reader of file in the first accepted type that takes it,
        whatever its figures; null when none does. */
    static std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);

    /** Whether a load job can work with reader's figures (see openReader). */
    static bool isUsable (const juce::AudioFormatReader& reader);

    /** A reader for file whose figures a load job can work with: a sane channel
        count, a length that fits the 32-bit sample count, a real sample rate,
        and for uncompressed files at least a byte per frame (JUCE's readers
        divide by it). Null when no accepted type reads the file or the figures
        are not usable. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

    /** The reader's length, but never more frames than an uncompressed file's
        bytes can hold: a header that claims more (a truncated or lying file)
        would otherwise have the job allocate and process audio that is not there. */
    static juce::int64 framesToRead (const juce::AudioFormatReader& reader, const juce::File& file);

    /** When file holds fewer frames than its header says (framesToRead is
        less than the reader's length), what follows the file's name in a
        warning, with both lengths; empty otherwise. */
    static juce::String shortfall (const juce::AudioFormatReader& reader, const juce::File& file);

    /** Reads frames from the start of reader into buffer a piece at a time, so
        that a job can stop between two pieces: shouldStop is asked before each
        one (and may throw to end the job). onFractionRead, when set, is told
        the share of frames read after each piece, up to 1. False when it
        stopped the read or the reader failed. */
    static bool readInPieces (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int frames,
                              const std::function<bool()>& shouldStop,
                              const std::function<void (float)>& onFractionRead = {});
};

} // namespace tarnwell

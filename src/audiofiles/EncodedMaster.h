#pragma once

#include "common/Mp3Encoding.h"
#include "common/OutputSettings.h"
#include "outputstage/OutputReport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

namespace juce
{
class AudioFormatReader;
} // namespace juce

namespace tarnwell
{

/** Makes an MP3 master whose decoded true peak holds the ceiling.

    An encoder does not keep the peaks it is given: its quantisation noise and
    the filtering of its bands add overshoot, often tenths of a decibel. So the
    master is made in rounds: the output stage as for a PCM master (in float,
    never dithered: the encoder's own noise lies far above any requantisation,
    and it is given floats), encoded by LAME, decoded by our own reader, and its
    true peak read by the stage's own detector. Until a round decodes at least
    keptUnderDb under the ceiling, the stage's ceiling is lowered by the
    decoded peak's excess over the ceiling plus marginDb and the round
    repeats, up to the round budget. The last round's file is kept, held or
    not; the outcome says which, and by how much it lies over.

    The encoded rounds go to a temporary file beside the target, which replaces
    it only at the end, so the target is only ever replaced by a complete file. */
class EncodedMaster final
{
public:
    /** How far under the ceiling a round's decoded peak must lie for its file
        to be kept: room for other decoders and meters (ffmpeg's decoder and
        ebur128 filter), which read hundredths of a decibel from our detector
        on the same file, at most 0.01 dB above it on the tests' hard material. */
    static constexpr double keptUnderDb = 0.05;

    /** How far under the ceiling a new round aims the decoded peak: the
        stage's ceiling is lowered by the excess over the ceiling plus this,
        which covers keptUnderDb and the encoder's overshoot growing by up to a
        tenth of a decibel as the stage limits deeper (0.05 dB on a loud song
        at 320 kbit/s). */
    static constexpr double marginDb = 0.15;

    static constexpr int defaultRounds = 3;

    struct Outcome
    {
        /** What the output stage did in the last round; its ceiling is the one
            asked for, its loudness the decoded file's. */
        OutputReport stage;

        Mp3Encoding encoding;

        /** The stage's ceiling in the last round, in dBTP (the ceiling lowered
            by the rounds); nothing without a ceiling. */
        std::optional<double> stageCeilingDbtp;

        /** The PCM master's true peak in the first round, in dBTP. */
        double masterPeakDbtp = 0.0;

        /** The kept file's decoded true peak, in dBTP, as the stage measures it. */
        double decodedPeakDbtp = 0.0;

        /** The kept file's decoded integrated loudness; minus infinity for silence. */
        double decodedLufs = 0.0;

        /** The first round's decoded peak less the PCM master's: what the encoding took. */
        double encodingHeadroomDb = 0.0;

        /** Rounds encoded, from 1. */
        int rounds = 0;

        /** Whether the decoded peak lies at or under the ceiling; true without one. */
        bool held = true;

        /** How far the decoded peak lies over the ceiling, in dB; 0 when held. */
        double overCeilingDb = 0.0;

        /** Empty when the file was written; else why not ("cancelled" when asked to stop). */
        juce::String error;

        bool failed() const { return error.isNotEmpty(); }
    };

    /** The rate an MP3 master of a source at sourceRate is made at: the rate
        settings ask for, else the source's where MP3 holds it, else 48 kHz. */
    static double rateFor (double sourceRate, const OutputSettings& settings);

    /** Whether MP3 can hold a master of channels channels from a source at
        sourceRate with encoding (at rateFor's rate); otherwise the failure says why. */
    static juce::Result check (int channels, double sourceRate, const OutputSettings& settings,
                               const Mp3Encoding& encoding);

    /** Makes the MP3 master of master (the chain's output at sampleRate) into
        target, with settings' ceiling, target and rate (rateFor), in at most
        rounds rounds. cancel, when set, stops it with the error "cancelled" and
        leaves the target as it was; progress, when given, moves from 0 to 1. */
    static Outcome write (const juce::AudioBuffer<float>& master, double sampleRate,
                          const OutputSettings& settings, const Mp3Encoding& encoding,
                          const juce::File& target, const std::atomic<bool>* cancel = nullptr,
                          std::atomic<float>* progress = nullptr, int rounds = defaultRounds);

    /** Our reader of an MP3 file, gapless, as write decodes it; null when it cannot be read. */
    static std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);

    /** The highest true peak of audio at sampleRate as the output stage reads
        it, in dBTP; nothing when cancelled. */
    static std::optional<double> truePeakDbtp (const juce::AudioBuffer<float>& audio, double sampleRate,
                                               const std::atomic<bool>* cancel);
};

} // namespace tarnwell

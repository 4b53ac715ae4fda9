#pragma once

#include "analysis/TrackAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

namespace tarnwell
{

/** Analyses audio over a range: tonal balance and stereo width from the
    spectra of the 400 ms blocks that pass BS.1770's gates, and loudness,
    loudness range and true peak from libebur128. The same audio gives the same
    bits on any machine of the architecture; the blocks are shared with one
    helper thread and added up in a fixed order. */
class TrackAnalyser final
{
public:
    /** Samples start <= i < end of audio at sampleRate. Nothing when cancelled,
        or when the meter cannot measure these channels at this rate. */
    static std::optional<TrackAnalysis> analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                 int start, int end,
                                                 const std::atomic<bool>* cancel = nullptr);

    /** The whole of audio. */
    static std::optional<TrackAnalysis> analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                 const std::atomic<bool>* cancel = nullptr);

    /** Gated blocks a helper thread takes at a time. */
    static constexpr int blocksPerPiece = 32;

    /** Pieces analysed before their sums are added to the total. */
    static constexpr int piecesPerBatch = 8;
};

} // namespace tarnwell

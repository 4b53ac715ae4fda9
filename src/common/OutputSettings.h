#pragma once

#include "common/AudioFileFormat.h"
#include "common/LoudnessTarget.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace tarnwell
{

/** When integer files get dither: automatic dithers when the word length is
    short enough for the quantisation to be heard (16 bit), not at 24 bit. */
enum class DitherMode
{
    automatic,
    on,
    off
};

/** Everything that decides the deliverable after the mastering chain: the
    sample rate, the loudness target, the true-peak ceiling, the container, the
    word length and the dither. The defaults are what the application saves and
    what tarnwell-master writes without options. */
class OutputSettings final
{
public:
    static constexpr double defaultCeilingDbtp = -1.0;
    static constexpr double lowestCeilingDbtp = -3.0;
    static constexpr double highestCeilingDbtp = 0.0;
    static constexpr std::array<int, 4> outputRates{44100, 48000, 88200, 96000};

    /** Nothing: no ceiling. */
    std::optional<double> ceilingDbtp = defaultCeilingDbtp;
    LoudnessTarget target;
    DitherMode dither = DitherMode::automatic;

    /** Nothing: the source's rate. */
    std::optional<int> outputRate;

    AudioFileFormat format = AudioFileFormat::wav;
    int bitsPerSample = 24;

    /** Whether integer samples of this word length get dither. Float files never do. */
    bool dithers() const;

    /** The rate the stage writes at for a source at sourceRate. */
    double rateFor (double sourceRate) const;

    /** Whether the stage leaves audio at sourceRate exactly as it is. */
    bool leavesUnchanged (double sourceRate) const;

    /** The settings that decide the samples, as text: the ceiling, the target,
        the dither and the rate, never the container. Feeds the dither's seed. */
    juce::String describeSampleSettings() const;

    static bool isValidCeiling (double dbtp);
    static bool isOutputRate (int rate);

    bool operator== (const OutputSettings& other) const = default;
};

} // namespace tarnwell

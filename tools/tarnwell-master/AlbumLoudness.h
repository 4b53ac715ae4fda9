#pragma once

#include "common/LoudnessTarget.h"
#include "outputstage/LoudnessMeasurement.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwell
{

/** The loudness of an album's mixes as one programme, and each track's share
    of the album's target: the target plus the track's own offset from the
    album, so the masters keep the mixes' loudness differences. */
class AlbumLoudness final
{
public:
    /** How closely each track's master meets its share of the target. */
    static constexpr double trackToleranceLu = 0.1;

    /** Reads the mix in file (the selected range of it, as the processing job
        will use it) block by block, without holding it, into a loudness
        measurement. inputArgument names it in the message when it fails. */
    static juce::Result measureMix (const juce::File& file, const juce::String& inputArgument,
                                    bool selectionOnly, double selectionStart, double selectionEnd,
                                    std::unique_ptr<LoudnessMeasurement>& measurement);

    /** The integrated loudness of all the mixes together. */
    static std::optional<double> albumLufs (const std::vector<const LoudnessMeasurement*>& mixes);

    /** The target of a track whose mix measures mixLufs on an album measuring
        albumLufs. A silent mix or album leaves the album's target as it is. */
    static LoudnessTarget trackTarget (const LoudnessTarget& albumTarget, double albumLufs, double mixLufs);
};

} // namespace tarnwell

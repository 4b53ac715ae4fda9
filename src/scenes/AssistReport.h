#pragma once

#include "assist/MasteringAssistant.h"
#include "engine/TonalComparison.h"

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The box after an ASSIST: what kept the master from its aims, one sentence
    each, with the figures the window shows for it (B's ceiling cut as B's
    readout writes it, the ratios as the tonal-balance screen does), and the
    cause named: the mix's own peak-to-loudness ratio when the mix has less room
    than the reference, the ceiling when it cuts deep, else the compression the
    loudness target takes. */
class AssistReport final
{
public:
    /** How far below the reference's ratio the master's may lie unremarked, in dB. */
    static constexpr double ratioToleranceDb = 0.5;

    /** Empty when the master met its aims. */
    static juce::String missed (const AssistOutcome& outcome, const TonalComparison& shown);
};

} // namespace tarnwell

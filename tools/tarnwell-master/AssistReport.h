#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarnwell
{

/** What --assist chose for one INPUT, for the report and for --set. */
class AssistReport final
{
public:
    /** A knob ASSIST chose, by its --set key. */
    struct Position
    {
        juce::String key;
        float value;
    };

    std::vector<Position> positions;

    double targetLufs = 0.0;
    double predictedCutDb = 0.0;
    double predictedPlrDb = 0.0;
    juce::StringArray missed;
    int chainTrials = 0;

    /** A position with 9 significant digits: read back by --set, the same float. */
    static juce::String positionText (float position);

    /** "--set lowCut=0.25 --set lowGain=0.5 ...": the chosen knobs, ready to be given again. */
    juce::String setArguments() const;

    juce::String toTable() const;
    juce::var toVar() const;
};

} // namespace tarnwell

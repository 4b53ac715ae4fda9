#pragma once

#include "common/MasteringParameters.h"

namespace tarnwell
{

/** What the preset name dialog needs from the screen that opens it: the control
    positions a new preset stores, and a way to say that the preset list grew. */
class PresetDialogHost
{
public:
    virtual ~PresetDialogHost() = default;

    /** The positions of the ten knobs (0..1), in parameter order. */
    virtual ParameterValues currentKnobPositions() const = 0;

    /** A preset was appended to the preset list at listIndex and saved; the
        presets box should list it and select it. */
    virtual void presetAdded (int listIndex) = 0;
};

} // namespace tarnwell

#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{

/** The number in a knob's feedback text: value rounded half away from zero to
    the given decimals, written with at most six significant digits and no
    trailing zeros (30, -1.5, 2). A negative value that rounds to zero keeps its
    sign ("-0"), so a knob just below its centre reads as such. */
juce::String formatRounded (double value, int decimals);

} // namespace tarnwell

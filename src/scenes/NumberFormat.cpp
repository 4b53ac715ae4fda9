/*
 * Scales by ten to the decimals, rounds, then streams as float: 1.25 with 1 decimal gives "1.3".
 */
#include "scenes/NumberFormat.h"

#include <cmath>
#include <sstream>

namespace tarnwell
{

juce::String formatRounded (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    const double rounded = std::round (value * scale);

    std::ostringstream text;
    text << (float) (rounded / scale);
    return text.str();
}

} // namespace tarnwell

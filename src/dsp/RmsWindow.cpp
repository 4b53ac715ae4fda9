/*
 * Keeps windowSize zeroed slots; sumOfSlots adds them in order, and rms is the square root of
 * runningSum divided by size.
 */
#include "dsp/RmsWindow.h"

#include <cmath>

namespace tarnwell
{

RmsWindow::RmsWindow (int windowSize)
    : size (windowSize)
    , slots ((size_t) windowSize, 0.0)
{
}

double RmsWindow::sumOfSlots() const
{
    double sum = 0.0;
    for (const auto slot : slots)
        sum = sum + slot;
    return sum;
}

double RmsWindow::rms() const
{
    return std::sqrt (runningSum / size);
}

} // namespace tarnwell

/*
 * Builds the ring of squared magnitudes with every slot at zero, and on each wrap re-adds every
 * slot from scratch.
 */
#include "chain/RmsWindow.h"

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

} // namespace tarnwell

#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tarnwell
{

/** The short-term RMS level of the band analysis: a ring of squared magnitudes
    with a running sum that is rebuilt from the slots once per turn, so that
    rounding errors of the running additions cannot pile up. */
class RmsWindow final
{
public:
    explicit RmsWindow (int size);

    /** Processing thread or its channel helper thread. */
    void push (float magnitude)
    {
        const double square = (double) magnitude * (double) magnitude;
        slots[(std::size_t) writeIndex] = square;
        const int next = writeIndex + 1;

        if (next < size)
        {
            runningSum = runningSum + square - slots[(std::size_t) next];
            writeIndex = next;
        }
        else
        {
            runningSum = sumOfSlots() - slots[0];
            writeIndex = 0;
        }
    }

    /** The root of the running sum over the window size; the sum holds size - 1 squares. */
    double rms() const { return rmsOfSum (runningSum); }

    double getRunningSum() const { return runningSum; }

    /** The level a running sum stands for. The running additions can leave the
        sum of a silent window a hair below 0; that counts as silence. */
    double rmsOfSum (double sum) const { return std::sqrt (std::max (0.0, sum) / size); }

private:
    double sumOfSlots() const;

    int writeIndex = 0;
    int size;
    double runningSum = 0.0;
    std::vector<double> slots;
};

} // namespace tarnwell

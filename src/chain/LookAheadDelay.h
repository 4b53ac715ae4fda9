#pragma once

#include <cstddef>
#include <vector>

namespace tarnwell
{

/** The signal path of the look-ahead dynamics units: a ring of L slots that is
    read one slot ahead of the write, so with L >= 2 it delays by L - 1 samples,
    with L = 1 by one sample, and with L = 0 not at all. */
class LookAheadDelay final
{
public:
    LookAheadDelay() = default;

    /** The ring length for a look-ahead time: the time in samples, rounded up. */
    static int lengthFor (double sampleRate, double lookAheadMs);

    /** Writes the two look-ahead lines that every dynamics unit writes when it is configured. */
    static void logLookAhead (double lookAheadMs, int lengthInSamples);

    /** Empties the ring and sets its length. */
    void setLength (int lengthInSamples);

    int getLength() const { return length; }

    /** Processing thread or its channel helper thread. */
    double process (double x)
    {
        if (length == 0)
            return x;

        int readPosition = writePosition + 1;
        if (readPosition == length)
            readPosition = 0;

        const double delayed = slots[(std::size_t) readPosition];
        slots[(std::size_t) writePosition] = x;
        writePosition = readPosition;
        return delayed;
    }

private:
    std::vector<double> slots;
    int writePosition = 0;
    int length = 0;
};

} // namespace tarnwell

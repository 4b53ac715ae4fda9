/*
 * Works out, logs and resets the look-ahead ring. Each configure step calls lengthFor, then
 * logLookAhead, then setLength, all with the same count.
 */
#include "chain/LookAheadDelay.h"

#include "common/DiagnosticLog.h"

#include <cmath>

namespace tarnwell
{

int LookAheadDelay::lengthFor (double sampleRate, double lookAheadMs)
{
    // For example, 44100 Hz and 1 ms give 44.1 samples, which rounds up to a ring of 45 slots.
    return (int) std::ceil ((sampleRate * lookAheadMs) * 0.001);
}

void LookAheadDelay::logLookAhead (double lookAheadMs, int lengthInSamples)
{
    DiagnosticLog::line ("MS for comp look ahead: ", lookAheadMs);
    DiagnosticLog::line ("Samples for comp look ahead: ", lengthInSamples);
}

void LookAheadDelay::setLength (int lengthInSamples)
{
    length = lengthInSamples > 0 ? lengthInSamples : 0;
    slots.assign ((size_t) length, 0.0);
    writePosition = 0;
}

} // namespace tarnwell

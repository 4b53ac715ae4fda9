/*
 * Designs FIR high-pass and band-pass filters as the ideal sinc response cut to the tap count, and
 * runs them one sample at a time over a ring of past inputs. Each constructor validates first and
 * designs only when validation passes, so errorCode holds the first failure found.
 */
#include "chain/FirFilter.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tarnwell
{

namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;

    /** The angular frequency of edgeHz for this sample rate. */
    double angularEdge (double edgeHz, double sampleRate)
    {
        // Equals 2 pi f / fs; for example, 100 Hz at 48000 Hz gives pi / 240, about 0.0131 per
        // sample.
        return pi * edgeHz / (sampleRate * 0.5);
    }
} // namespace

FirFilter::FirFilter (int taps, double rate, double cutoffHz)
    : type (Type::highPass)
    , tapCount (taps)
    , sampleRate (rate)
    , lowerEdge (cutoffHz)
    , lambda (angularEdge (cutoffHz, rate))
{
    errorCode = validateHighPass();
    if (errorCode == noError)
        allocateAndDesign (highPassNoMemory);
}

FirFilter::FirFilter (int taps, double rate, double lowerHz, double upperHz)
    : type (Type::bandPass)
    , tapCount (taps)
    , sampleRate (rate)
    , lowerEdge (lowerHz)
    , lambda (angularEdge (lowerHz, rate))
    , upperEdge (upperHz)
    , phi (angularEdge (upperHz, rate))
{
    errorCode = validateBandPass();
    if (errorCode == noError)
        allocateAndDesign (bandPassNoMemory);
}

// The comparisons are written so that a value that is not a number fails them too.
int FirFilter::validateHighPass() const
{
    if (!(sampleRate > 0.0))
        return highPassBadSampleRate;
    if (!(lowerEdge > 0.0 && lowerEdge < sampleRate / 2))
        return highPassBadCutoff;
    return noError;
}

int FirFilter::validateBandPass() const
{
    if (!(sampleRate > 0.0))
        return bandPassBadSampleRate;
    // The edge order is checked before the edges themselves, so bandPassBadUpperEdge is reported
    // only with a valid lower edge; CrossoverBank relies on this.
    if (!(lowerEdge < upperEdge))
        return bandPassEdgesOutOfOrder;
    if (!(lowerEdge > 0.0 && lowerEdge < sampleRate / 2))
        return bandPassBadLowerEdge;
    if (!(upperEdge > 0.0 && upperEdge < sampleRate / 2))
        return bandPassBadUpperEdge;
    return noError;
}

void FirFilter::allocateAndDesign (int noMemoryCode)
{
    // A filter without taps has no arrays to run on, like one whose arrays could not be had.
    if (tapCount < 1)
    {
        errorCode = noMemoryCode;
        return;
    }

    try
    {
        coefficients.assign ((size_t) tapCount, 0.0);
        history.assign ((size_t) tapCount, 0.0);
    }
    catch (const std::bad_alloc&)
    {
        coefficients = {};
        history = {};
        errorCode = noMemoryCode;
        return;
    }

    reset();

    // Taps are symmetric about the centre: with 5 taps m runs from -2 to 2, and with an even count
    // m is never 0.
    const double centre = (double) (tapCount - 1) / 2;
    for (int n = 0; n < tapCount; ++n)
        coefficients[(size_t) n] = designTap ((double) n - centre);
}

double FirFilter::designTap (double m) const
{
    if (type == Type::bandPass)
        return m == 0.0 ? (phi - lambda) / pi : (std::sin (m * phi) - std::sin (m * lambda)) / (m * pi);

    // The high-pass is a unit impulse minus the low-pass at lambda: 1 - lambda / pi at the centre
    // and -sin(m lambda) / (m pi) elsewhere.
    return m == 0.0 ? 1.0 - lambda / pi : std::sin (m * lambda) / (m * (-pi));
}

void FirFilter::reset()
{
    position = 0;
    std::fill (history.begin(), history.end(), 0.0);
}

double FirFilter::doSample (double x)
{
    history[(size_t) position] = x;

    double acc = 0.0;
    for (int i = 0; i < tapCount; ++i)
        acc = acc + history[(size_t) ((position + i) % tapCount)] * coefficients[(size_t) i];

    if (++position == tapCount)
        position = 0;

    return acc;
}

} // namespace tarnwell

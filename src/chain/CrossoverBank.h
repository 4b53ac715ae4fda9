#pragma once

#include "chain/FirFilter.h"
#include "chain/MasteringSettings.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tarnwell
{

enum class BandGroup
{
    bass = 0,
    mid,
    high
};

/** The eleven FIR bands of the band split, designed for one job: K taps, the job's
    sample rate and low-cut frequency, with their gains from the tonal controls.
    With every gain 1 the bank adds up to one high-pass at the low-cut frequency.

    A band whose upper edge is at or above half the sample rate is designed as a
    high-pass from its lower edge, and a band whose lower edge is there contributes
    nothing, so that the bank keeps adding up to that high-pass at low sample rates
    and no invalid filter is ever run.

    The bank holds one designed filter per band; every channel gets fresh copies
    of them, so no channel inherits another channel's history. */
class CrossoverBank final
{
public:
    static constexpr int numBands = 11;
    using Gains = std::array<double, numBands>;

    CrossoverBank (int taps, double sampleRate, double lowCutHz, const Gains& gains);

    /** The band gains for the tonal settings, in band order. */
    static Gains gainsFor (const MasteringSettings& settings);

    /** Whether the first band, and so the bank, can run at this sample rate. */
    bool canRun() const;

    int getTapCount() const { return taps; }

    /** The design of a band (0 to 10), or nullptr when it contributes nothing. */
    const FirFilter* getFilter (int band) const;

    double getGain (int band) const { return gains[(std::size_t) band]; }

    static int firstBandOf (BandGroup group);
    static int bandCountOf (BandGroup group);

    /** The group's output from its band outputs y and gains g, both in band order,
        added in the order the band split has always used. Works on scalars and on
        vectors of outputs alike (hence the result by reference). */
    template <typename Value>
    static void combine (const Value* y, const double* g, int count, Value& sum)
    {
        sum = y[1] * g[1] + y[0] * g[0];
        for (int m = 2; m < count; ++m)
            sum = sum + y[m] * g[m];
    }

    /** The reference band split of one group over one channel: fresh filters fed
        with input[start] to input[end - 1] one sample at a time (doSample), the
        group's sum stored at the same indices of output. */
    void splitReference (BandGroup group, const float* input, float* output, int start, int end) const;

private:
    static std::optional<FirFilter> designBand (int taps, double sampleRate, double lower, double upper);

    int taps;
    Gains gains;
    std::array<std::optional<FirFilter>, numBands> filters;
};

} // namespace tarnwell

/*
 * Masters the region [start, end) of a buffer with plain sample-by-sample loops, driven by ten
 * parameter values. Audio is peak-clipped and normalised, split by FIR filters into bass, mid and
 * high bands with per-band gains, shifted earlier, made mono below a cutoff when stereo, and
 * compressed per band in a backward then a forward pass. The bands are then summed and run through
 * keyed compressors and look-ahead limiters before a final 0.5 dB cut. Every filter, compressor
 * and limiter is created inside the call, and samples outside the region come out silent.
 */
#include "support/ReferenceMastering.h"

#include "chain/Biquad.h"
#include "chain/FirFilter.h"
#include "chain/LookAheadCompressor.h"
#include "chain/LookAheadLimiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace tarnwell::test
{

namespace
{
    // Decibels to amplitude: -0.5 dB gives about 0.944, +6 dB about 1.995.
    double decibelsToGain (double db)
    {
        return std::pow (10.0, db / 20.0);
    }

    using Buffer = juce::AudioBuffer<float>;

    Buffer silentBuffer (int channels, int samples)
    {
        // A JUCE AudioBuffer's samples start undefined, so this clear is what keeps the untouched
        // parts silent.
        Buffer buffer (channels, samples);
        buffer.clear();
        return buffer;
    }

    float plainCullValue (const Buffer& source)
    {
        // Histogram of magnitudes in steps of 1/400; magnitudes are capped at 2.0, so bin 800
        // gathers everything from 2.0 up and is left out of the scan below.
        std::array<long long, 801> counts{};
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                ++counts[(size_t) std::floor (std::min (std::abs (source.getSample (ch, i)), 2.0f) * 400.0f)];

        const long long total = (long long) source.getNumChannels() * source.getNumSamples();
        const auto limit = (long long) ((double) total * 0.003);
        long long sum = 0;
        float cull = 0.0f;
        // Walks down from bin 799, lowering cull to each bin's lower edge while at most 0.3 % of
        // samples lie in the bins walked; e.g. with 100000 samples the limit is 300, and if bin
        // 699 first pushes the sum past it, cull is 700/400 = 1.75.
        for (int b = 799; b >= 0; --b)
        {
            sum += counts[(size_t) b];
            if (sum > limit)
                break;
            cull = (float) b / 400.0f;
        }
        return cull;
    }
} // namespace

Buffer masterPlainly (const Buffer& source, double fs, int start, int end, const ParameterValues& v)
{
    const int n = source.getNumSamples();
    const int channels = source.getNumChannels();

    // Derived values.
    const float lowCut = std::max (5.0f, v[0] * 60.0f);
    // v[1] = 0.75 gives 0.25 × 12 = +3 dB, and 0.5 gives 0 dB.
    const auto lowGain = (float) (((double) v[1] - 0.5) * 2 * 6);
    const auto bodyGain = (float) (((double) v[2] - 0.5) * 2 * 4);
    const auto clarity = (float) (((double) v[3] - 0.5) * 2);
    const auto brightness = (float) (((double) v[4] - 0.5) * 2 * 4);
    const float loudness = v[5] * 8.0f;
    const float amount = (v[6] + 1.0f) * 3.0f;
    // Filter length, kept odd: v[7] = 0.5 gives 157, while 0.005 gives 58, raised to 59.
    int k = (int) (std::round (v[7] * 200.0f) + 57.0f);
    if (k % 2 == 0)
        ++k;
    const float monoBass = v[8] * 200.0f;
    const float release = v[9] * 40.0f;

    // Stages 1 and 2.
    const float cull = plainCullValue (source);
    // Clipping at cull then scaling by 0.92/cull puts the clip level at 0.92; e.g. cull 1.75 gives
    // a gain of about 0.526.
    const auto gain = (float) (0.92 / (double) cull);
    // Holds k extra samples at the end; only [start, end) is filled and the rest stays zero.
    auto normalised = silentBuffer (channels, n + k);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = start; i < end; ++i)
        {
            const float x = source.getSample (ch, i);
            const float clipped = x > 0 ? std::min (cull, x) : std::max (-cull, x);
            normalised.setSample (ch, i, clipped * gain);
        }

    // Stage 3: instance A for the first channel, B for the second.
    const std::array<double, 12> edges{lowCut, 100, 180, 360, 1000, 1800, 2500, 4000, 5000, 6500, 8000, 0};
    const std::array<double, 11> g{decibelsToGain (lowGain),
                                   decibelsToGain (-(lowGain / 3.0f)),
                                   decibelsToGain (bodyGain),
                                   1.0,
                                   decibelsToGain (clarity),
                                   decibelsToGain (-clarity),
                                   decibelsToGain ((double) clarity / 2.5),
                                   1.0,
                                   decibelsToGain ((double) brightness * 0.3),
                                   decibelsToGain ((double) brightness * 0.6),
                                   decibelsToGain ((double) brightness * 0.6)};

    // Eleven filters per channel, so no filter instance sees more than one channel's samples.
    std::vector<std::vector<std::unique_ptr<FirFilter>>> filters ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
        for (size_t b = 0; b < 11; ++b)
            filters[(size_t) ch].push_back (
                b == 10 ? std::make_unique<FirFilter> (k, fs, edges[b])
                        : std::make_unique<FirFilter> (k, fs, edges[b], edges[b + 1]));

    auto bass = silentBuffer (channels, n + k);
    auto mid = silentBuffer (channels, n + k);
    auto high = silentBuffer (channels, n + k);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = start; i < end; ++i)
        {
            const double x = normalised.getSample (ch, i);
            auto& f = filters[(size_t) ch];
            const double y1 = f[0]->doSample (x), y2 = f[1]->doSample (x), y3 = f[2]->doSample (x);
            // Bands 0 to 2 form bass, 3 to 6 mid and 7 to 10 high; each filter is fed once per
            // sample of its channel, in time order.
            bass.setSample (ch, i, (float) ((y2 * g[1] + y1 * g[0]) + y3 * g[2]));
        }
    for (int ch = 0; ch < channels; ++ch)
        for (int i = start; i < end; ++i)
        {
            const double x = normalised.getSample (ch, i);
            auto& f = filters[(size_t) ch];
            const double y4 = f[3]->doSample (x), y5 = f[4]->doSample (x), y6 = f[5]->doSample (x),
                         y7 = f[6]->doSample (x);
            mid.setSample (ch, i, (float) (((y5 * g[4] + y4 * g[3]) + y6 * g[5]) + y7 * g[6]));
        }
    for (int ch = 0; ch < channels; ++ch)
        for (int i = start; i < end; ++i)
        {
            const double x = normalised.getSample (ch, i);
            auto& f = filters[(size_t) ch];
            const double y8 = f[7]->doSample (x), y9 = f[8]->doSample (x), y10 = f[9]->doSample (x),
                         y11 = f[10]->doSample (x);
            high.setSample (ch, i, (float) (((y9 * g[8] + y8 * g[7]) + y10 * g[9]) + y11 * g[10]));
        }

    // Stage 4.
    for (auto* band : {&bass, &mid, &high})
        for (int ch = 0; ch < channels; ++ch)
            for (int j = 0; j < band->getNumSamples() - k; ++j)
                band->setSample (ch, j, band->getSample (ch, j + k));

    // Stage 6.
    if (channels == 2)
    {
        Biquad hp;
        // The cutoff is passed as a fraction of the sample rate, e.g. 100 Hz at 48000 Hz is about
        // 0.00208.
        hp.setHighPass ((double) monoBass / fs, 0.707, 0.0);
        for (int i = start; i < end; ++i)
        {
            const double l = bass.getSample (0, i);
            const double r = bass.getSample (1, i);
            // Mid/side: d = m - l is half of r - l; high-passing it and rebuilding l = m - y, r =
            // m + y removes the stereo difference below the cutoff, leaving the bass mono there.
            const double m = (r + l) * 0.5;
            const auto d = (float) (m - l);
            const auto y = (float) hp.process (d);
            bass.setSample (0, i, (float) (m - y));
            bass.setSample (1, i, (float) (m + y));
        }
    }

    // Stages 7 and 8.
    for (int ch = 0; ch < channels; ++ch)
    {
        // Six compressors per channel: c[3] to c[5] run over each band from the last sample back
        // to the first, then c[0] to c[2] run forward over the result.
        std::array<LookAheadCompressor, 6> c;
        c[0].configure (fs, 30, 100, -2.0, (double) amount * 1.2, 0, 8.2);
        c[1].configure (fs, 18, 40, -2.5, (double) amount * 1.3, 0, 8.2);
        c[2].configure (fs, 10, 25, -3.0, (double) amount * 1.8, 0, 12.0);
        c[3].configure (fs, 30, 100, -2.0, (double) amount * 1.2, 0, 8.2);
        c[4].configure (fs, 18, 40, -2.5, (double) amount * 1.25, 0, 8.2);
        c[5].configure (fs, 10, 25, -3.0, (double) amount * 1.3, 0, 12.0);

        for (int i = end - 1; i >= start; --i)
        {
            bass.setSample (ch, i, (float) c[3].processSample (bass.getSample (ch, i)));
            mid.setSample (ch, i, (float) c[4].processSample (mid.getSample (ch, i)));
            high.setSample (ch, i, (float) c[5].processSample (high.getSample (ch, i)));
        }
        for (int i = start; i < end; ++i)
        {
            bass.setSample (ch, i, (float) c[0].processSample (bass.getSample (ch, i)));
            mid.setSample (ch, i, (float) c[1].processSample (mid.getSample (ch, i)));
            high.setSample (ch, i, (float) c[2].processSample (high.getSample (ch, i)));
        }
    }

    // Output copy and stages 9 to 14.
    auto out = silentBuffer (channels, n);
    // amount 3 gives 1.4 and amount 6 gives 2.0.
    const double finishing = (amount + 4.0f) / 5.0f;
    const auto shift = [&] (int ch, int lookAhead)
    {
        // Moves the region lookAhead samples earlier; its last lookAhead samples keep their old
        // values, and nothing moves when lookAhead is at least end - start.
        for (int i = start; i < end - lookAhead; ++i)
            out.setSample (ch, i, out.getSample (ch, i + lookAhead));
    };

    for (int ch = 0; ch < channels; ++ch)
    {
        for (int i = start; i < end; ++i)
            out.setSample (ch, i, (bass.getSample (ch, i) + mid.getSample (ch, i)) + high.getSample (ch, i));

        LookAheadLimiter loud, brick;
        loud.configure (fs, release, -0.5, 10.0);
        loud.setInputGainDb (loudness);
        brick.configure (fs, 44.0, -0.25, 10.0);
        LookAheadCompressor master, shaping, transient;
        master.configure (fs, 20, 200, -2.8, finishing * 1.4, 0.2, 8.2);
        shaping.configure (fs, 13, 100, -1.9, finishing * 1.6, 0.5, 17.0);
        transient.configure (fs, 13, 100, -2.0, finishing * 1.4, 0.0, 12.0);

        // Runs backwards in time, keyed by the mid band rather than by out itself.
        for (int i = end - 1; i >= start; --i)
            out.setSample (
                ch, i, (float) transient.processSampleKeyed (out.getSample (ch, i), mid.getSample (ch, i)));

        for (int i = start; i < end; ++i)
            out.setSample (ch, i, (float) loud.processSample (out.getSample (ch, i)));
        // Each look-ahead stage is followed by a shift of its own look-ahead length before the
        // next stage reads out.
        shift (ch, loud.getLookAheadSamples());

        // Keyed by mid plus high as left by the band compressors above.
        for (int i = start; i < end; ++i)
            out.setSample (ch, i,
                           (float) master.processSampleKeyed (
                               out.getSample (ch, i), mid.getSample (ch, i) + high.getSample (ch, i)));
        shift (ch, master.getLookAheadSamples());

        for (int i = start; i < end; ++i)
            out.setSample (ch, i, (float) brick.processSample (out.getSample (ch, i)));
        shift (ch, brick.getLookAheadSamples());

        for (int i = start; i < end; ++i)
            out.setSample (ch, i,
                           (float) shaping.processSampleKeyed (
                               out.getSample (ch, i), mid.getSample (ch, i) + high.getSample (ch, i)));
        shift (ch, shaping.getLookAheadSamples());

        for (int i = start; i < end; ++i)
            out.setSample (ch, i, (float) ((double) out.getSample (ch, i) * decibelsToGain (-0.5)));
    }

    return out;
}

} // namespace tarnwell::test

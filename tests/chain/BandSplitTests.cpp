/*
 * Checks the crossover bank, which builds eleven FIR band filters and groups them as bass, mid and
 * high. Also checks FastBandSplitter, whose output must match the bank's splitReference bit for
 * bit on every instruction-set kernel the machine supports. Further tests cover the band gains
 * derived from the tonal settings, and the bands that turn into a high-pass or drop out when they
 * pass half a low sample rate. The last tests check that the band filters, summed tap by tap,
 * rebuild a single filter from the low cut, and that each reference call starts from empty filter
 * state.
 */
#include "support/DspTestSupport.h"

#include "chain/CrossoverBank.h"
#include "chain/FastBandSplitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace tarnwell
{
namespace
{
    // Eleven gains, one per band, all uneven, so a mix-up of bands would change the output.
    CrossoverBank::Gains tiltedGains()
    {
        return {1.41, 0.89, 0.63, 1.0, 1.12, 0.89, 1.05, 1.0, 1.32, 1.74, 1.74};
    }

    struct SplitCase
    {
        int taps;
        double sampleRate;
        int channels;
        bool selection;
    };

    // Builds names such as K147_44100Hz_stereo_selection, using only the letters, digits and
    // underscores that gtest accepts in parameter names.
    std::string caseName (const ::testing::TestParamInfo<SplitCase>& info)
    {
        const auto& c = info.param;
        std::ostringstream name;
        name << "K" << c.taps << "_" << (int) c.sampleRate << "Hz_" << (c.channels == 1 ? "mono" : "stereo")
             << (c.selection ? "_selection" : "_whole");
        return name.str();
    }

    class FastSplitMatchesReference : public ::testing::TestWithParam<SplitCase>
    {
    };

    TEST_P (FastSplitMatchesReference, BitForBitInEveryGroupAndOnEveryKernel)
    {
        const auto& c = GetParam();
        const int n = 3000;
        // With selection set, the range starts and ends away from both edges of the 3000-sample
        // buffer.
        const int start = c.selection ? 713 : 0;
        const int end = c.selection ? 2291 : n;

        // Samples outside the range must be ignored, as the reference never sees them.
        const auto input = test::randomSignal (c.channels, n, c.taps + (int) c.sampleRate, 0.9f);
        const CrossoverBank bank (c.taps, c.sampleRate, 17.25, tiltedGains());
        ASSERT_TRUE (bank.canRun());

        using Kernel = FastBandSplitter::Kernel;
        // automatic is tried alongside the explicit kernels. Any kernel the CPU lacks is skipped,
        // so on some machines only baseline and automatic run.
        for (const auto kernel : {Kernel::automatic, Kernel::avx512, Kernel::avx2, Kernel::baseline})
        {
            if (!FastBandSplitter::isSupported (kernel))
                continue;

            const FastBandSplitter splitter (bank, kernel);
            for (const auto group : {BandGroup::bass, BandGroup::mid, BandGroup::high})
            {
                // Both buffers start cleared, so samples outside [start, end) compare equal only
                // if neither call writes them.
                juce::AudioBuffer<float> expected (c.channels, n), actual (c.channels, n);
                expected.clear();
                actual.clear();

                for (int ch = 0; ch < c.channels; ++ch)
                {
                    bank.splitReference (group, input.getReadPointer (ch), expected.getWritePointer (ch),
                                         start, end);
                    splitter.split (group, input.getReadPointer (ch), actual.getWritePointer (ch), start,
                                    end);
                }

                EXPECT_TRUE (test::sameBits (expected, actual))
                    << splitter.getInstructionSetName() << " group " << (int) group;
                // At 8 kHz the high group has no band below half the rate and stays silent.
                const bool groupContributes = bank.getFilter (CrossoverBank::firstBandOf (group)) != nullptr;
                // The magnitude over the range is nonzero exactly when the group's first band has
                // a filter.
                EXPECT_EQ (actual.getMagnitude (start, end - start) > 0.0f, groupContributes);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, FastSplitMatchesReference,
        ::testing::Values (SplitCase{57, 44100.0, 1, false}, SplitCase{147, 44100.0, 2, false},
                           SplitCase{147, 44100.0, 2, true}, SplitCase{257, 48000.0, 2, true},
                           SplitCase{59, 96000.0, 1, true}, SplitCase{201, 22050.0, 2, false},
                           SplitCase{157, 16000.0, 1, true}, SplitCase{89, 8000.0, 2, false}),
        caseName);

    TEST (FastBandSplitter, LeavesSamplesOutsideTheRangeAndReportsEveryOutput)
    {
        const int n = 10000;
        const auto input = test::randomSamples (n, 3);
        const CrossoverBank bank (147, 44100.0, 15.0, tiltedGains());
        const FastBandSplitter splitter (bank);

        // Filled with 7, so any write outside [100, 9000) shows up in the checks at the end.
        std::vector<float> output ((size_t) n, 7.0f);
        // The callback gives each finished block as the index of its last sample and its count.
        // The lambda checks that the blocks follow on from 100 with no gap, and afterwards the
        // next first index must be 9000, the end of the range.
        int nextFirst = 100;
        splitter.split (BandGroup::mid, input.data(), output.data(), 100, 9000,
                        [&] (int last, int count)
                        {
                            EXPECT_EQ (last - count + 1, nextFirst);
                            nextFirst = last + 1;
                        });

        EXPECT_EQ (nextFirst, 9000);
        for (int i : {0, 99, 9000, n - 1})
            EXPECT_EQ (output[(size_t) i], 7.0f) << i;
    }

    TEST (FastBandSplitter, EmptyRangeWritesNothing)
    {
        const auto input = test::randomSamples (100, 4);
        const CrossoverBank bank (57, 44100.0, 15.0, tiltedGains());
        std::vector<float> output (100, 7.0f);
        // start equals end, so the call must leave every 7 in place.
        FastBandSplitter (bank).split (BandGroup::bass, input.data(), output.data(), 40, 40);
        EXPECT_EQ (output, std::vector<float> (100, 7.0f));
    }

    //==============================================================================
    TEST (CrossoverBank, GainsFollowTheTonalControls)
    {
        MasteringSettings s;
        s.lowGainDb = 2.4f;
        s.bodyGainDb = -2.0f;
        s.clarityDb = 0.5f;
        s.brightnessDb = 2.0f;
        const auto g = CrossoverBank::gainsFor (s);
        // Converts decibels to a linear amplitude, 10^(dB/20).
        const auto gain = [] (double db) { return std::pow (10.0, db / 20.0); };

        // g[0] follows lowGainDb and g[1] gets minus a third of it, while g[2] is bodyGainDb.
        // Clarity raises g[4], lowers g[5] by the same amount, and raises g[6] by clarity / 2.5.
        // Brightness is spread over the top three bands at 0.3, 0.6 and 0.6 of its value, and g[3]
        // and g[7] stay at 1.
        EXPECT_EQ (g[0], gain (2.4f));
        EXPECT_EQ (g[1], gain (-(2.4f / 3.0f)));
        EXPECT_EQ (g[2], gain (-2.0));
        EXPECT_EQ (g[3], 1.0);
        EXPECT_EQ (g[4], gain (0.5));
        EXPECT_EQ (g[5], gain (-0.5));
        EXPECT_EQ (g[6], gain (0.5 / 2.5));
        EXPECT_EQ (g[7], 1.0);
        EXPECT_EQ (g[8], gain (2.0 * 0.3));
        EXPECT_EQ (g[9], gain (2.0 * 0.6));
        EXPECT_EQ (g[10], gain (2.0 * 0.6));
    }

    TEST (CrossoverBank, CentredControlsGiveUnityGains)
    {
        // Default MasteringSettings are centred, so every one of the eleven gains must be exactly
        // 1.
        const auto g = CrossoverBank::gainsFor (MasteringSettings{});
        for (const double gain : g)
            EXPECT_EQ (gain, 1.0);
    }

    struct LowRateCase
    {
        double sampleRate;
        int lastBandPass; // the last band (1-based) that stays a band-pass
        int highPassBand; // the band turned into a high-pass from its lower edge, or 0
        int silentFrom;   // the first band that contributes nothing, or 12
    };

    class CrossoverBankAtLowRates : public ::testing::TestWithParam<LowRateCase>
    {
    };

    TEST_P (CrossoverBankAtLowRates, BandsAboveHalfTheRateBecomeAHighPassOrNothing)
    {
        const auto& c = GetParam();
        // The gains are value-initialised; only the type and presence of each band's filter are
        // checked.
        const CrossoverBank bank (57, c.sampleRate, 20.0, {});
        ASSERT_TRUE (bank.canRun());

        // At 44100 Hz bands 1 to 10 stay band-passes, band 11 becomes a high-pass, and none is
        // missing, since silentFrom is 12. At 8000 Hz bands 1 to 6 stay band-passes, band 7
        // becomes a high-pass, and bands 8 to 11 have no filter.
        for (int band = 1; band <= 11; ++band)
        {
            const auto* filter = bank.getFilter (band - 1);
            if (band <= c.lastBandPass)
            {
                ASSERT_NE (filter, nullptr) << band;
                EXPECT_EQ (filter->getType(), FirFilter::Type::bandPass) << band;
            }
            else if (band == c.highPassBand)
            {
                ASSERT_NE (filter, nullptr) << band;
                EXPECT_EQ (filter->getType(), FirFilter::Type::highPass) << band;
                EXPECT_TRUE (filter->isValid());
            }
            else if (band >= c.silentFrom)
            {
                EXPECT_EQ (filter, nullptr) << band;
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Rates, CrossoverBankAtLowRates,
                              ::testing::Values (LowRateCase{44100.0, 10, 11, 12},
                                                 LowRateCase{16000.0, 9, 10, 11},
                                                 LowRateCase{11025.0, 8, 9, 10}, LowRateCase{8000.0, 6, 7, 8},
                                                 LowRateCase{1000.0, 3, 4, 5}));

    TEST (CrossoverBank, AtLowRatesTheBankStillAddsUpToTheHighPassAtTheLowCut)
    {
        for (const double rate : {16000.0, 11025.0, 8000.0})
        {
            // With unity gains, the band filters summed tap by tap must rebuild the single 147-tap
            // filter built with the same rate and 30 Hz. This holds even where the top bands were
            // turned into a high-pass or dropped.
            CrossoverBank::Gains unity;
            unity.fill (1.0);
            const CrossoverBank bank (147, rate, 30.0, unity);
            const FirFilter whole (147, rate, 30.0);

            for (size_t n = 0; n < 147; ++n)
            {
                double sum = 0.0;
                for (int band = 0; band < CrossoverBank::numBands; ++band)
                    if (const auto* filter = bank.getFilter (band))
                        sum += filter->getCoefficients()[n];
                EXPECT_NEAR (sum, whole.getCoefficients()[n], 1e-14) << rate << " Hz, tap " << n;
            }
        }
    }

    TEST (CrossoverBank, CannotRunWhenEvenTheFirstBandIsAboveHalfTheRate)
    {
        // With 60 as the third argument, 100 Hz cannot run and 150 Hz can: half of each rate is 50
        // Hz and 75 Hz, either side of 60. A rate of 0 cannot run at all.
        EXPECT_FALSE (CrossoverBank (57, 100.0, 60.0, {}).canRun());
        EXPECT_FALSE (CrossoverBank (57, 0.0, 20.0, {}).canRun());
        EXPECT_TRUE (CrossoverBank (57, 150.0, 60.0, {}).canRun());
    }

    TEST (CrossoverBank, EachReferenceCallStartsFromEmptyFilters)
    {
        // What one channel leaves in its filters must not reach the next channel.
        const CrossoverBank bank (57, 44100.0, 15.0, tiltedGains());
        const auto loud = test::randomSamples (500, 11);
        const auto quiet = test::randomSamples (500, 12, 0.1f);

        std::vector<float> first (500), afterLoud (500), scratch (500);
        // Quiet, then loud, then quiet again. The two quiet outputs are equal only if the loud
        // call's filter state is gone when the third call starts.
        bank.splitReference (BandGroup::bass, quiet.data(), first.data(), 0, 500);
        bank.splitReference (BandGroup::bass, loud.data(), scratch.data(), 0, 500);
        bank.splitReference (BandGroup::bass, quiet.data(), afterLoud.data(), 0, 500);
        EXPECT_EQ (first, afterLoud);
    }
} // namespace
} // namespace tarnwell

/*
 * Feeds TonalBalanceScene hand-made track analyses for the source A, the processed B and the
 * reference R, then checks the band it marks, the text lines it reports and how its plot places
 * frequency and level. analysisOf builds each analysis as a flat 0 dB balance with a few bands
 * moved, top bands optionally left empty, and chosen loudness figures. furthestBandOf finds the
 * expected marked band on its own, so each case first proves it is built as described. The
 * remaining tests cover missing or silent analyses, the plot's mapping and the two ways the scene
 * is closed.
 */
#include "analysis/ThirdOctaveBands.h"
#include "analysis/TonalDistance.h"
#include "scenes/TonalBalanceScene.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace tarnwell
{
namespace
{
    using Analysis = std::shared_ptr<const TrackAnalysis>;

    /** An analysis whose balance is flat at 0 dB except the bands given, with
        the loudness and true peak given; bands from firstMissing up are left out. */
    Analysis analysisOf (const std::map<int, double>& bandsDb, double lufs, double truePeak,
                         int firstMissing = ThirdOctaveBands::count)
    {
        auto analysis = std::make_shared<TrackAnalysis>();
        analysis->sampleRate = 44100.0;
        analysis->channels = 2;
        analysis->gatedBlocks = 100;
        for (int band = 0; band < firstMissing; ++band)
            analysis->balanceDb[(size_t) band] = bandsDb.count (band) != 0 ? bandsDb.at (band) : 0.0;
        // The last figure is the true peak; the scene's PLR matches true peak minus loudness, e.g.
        // −3.0 − (−20.04) = 17.04, shown as 17.0.
        analysis->loudness = LoudnessFigures{lufs, 6.0, truePeak - 0.5, truePeak};
        return analysis;
    }

    /** The band where a lies furthest from b about their mean, counted here over the compared bands. */
    int furthestBandOf (const TrackAnalysis& a, const TrackAnalysis& b)
    {
        // Only bands that both analyses hold, inside the compared range, count toward the mean and
        // the search.
        double mean = 0.0;
        int shared = 0;
        for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
            if (a.balanceDb[(size_t) band] && b.balanceDb[(size_t) band])
            {
                mean += *a.balanceDb[(size_t) band] - *b.balanceDb[(size_t) band];
                ++shared;
            }
        // The mean difference is taken away first, so an overall level offset between a and b does
        // not decide the band.
        mean /= shared;

        int furthest = -1;
        double largest = -1.0;
        // Strictly greater keeps the lower band on a tie; −1 comes back if no band is shared.
        for (int band = ThirdOctaveBands::firstCompared; band <= ThirdOctaveBands::lastCompared; ++band)
            if (a.balanceDb[(size_t) band] && b.balanceDb[(size_t) band])
                if (const double d =
                        std::abs (*a.balanceDb[(size_t) band] - *b.balanceDb[(size_t) band] - mean);
                    d > largest)
                {
                    largest = d;
                    furthest = band;
                }
        return furthest;
    }

    bool hasLineStartingWith (const juce::StringArray& lines, const juce::String& start)
    {
        for (const auto& line : lines)
            if (line.startsWith (start))
                return true;
        return false;
    }
} // namespace

TEST (TonalBalanceScene, MarksTheBandWhereBIsFurthestFromR)
{
    struct Case
    {
        const char* what;
        std::map<int, double> processedBands;
        int expected;
    };
    // A lies furthest from R at band 5 in every case, so marking A's band is caught too.
    const Case cases[] = {
        {"a dip deeper than a peak is higher", {{10, 4.0}, {20, -6.0}}, 20},
        {"a peak higher than a dip is deep", {{8, 7.0}, {22, -3.0}}, 8},
        {"R lacks the top bands where B differs most", {{26, 15.0}, {12, 5.0}}, 12},
    };

    // In the first case, with most bands at 0 the mean is small, so the −6 dip at band 20 lies
    // further from it than the +4 peak at band 10; in the third, R has no bands from 26 up, so B's
    // 15 dB there cannot count and band 12 wins.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // R lacks bands 26 and up in every case, and A differs from R only at band 5.
        const auto reference = analysisOf ({}, -9.0, -0.5, 26);
        const auto processed = analysisOf (c.processedBands, -12.0, -1.0);
        const auto source = analysisOf ({{5, 12.0}}, -20.0, -3.0);

        TonalBalanceScene scene;
        scene.setAnalyses ({source, processed, reference});

        // Checks the case itself before the scene: the separate count must agree with the expected
        // band.
        ASSERT_EQ (furthestBandOf (*processed, *reference), c.expected) << "the case is built as it says";
        ASSERT_TRUE (scene.getMarkedBand().has_value());
        EXPECT_EQ (*scene.getMarkedBand(), c.expected);
    }
}

TEST (TonalBalanceScene, TextShowsEachOnesLoudnessAndPlrAndTheDistances)
{
    const auto source = analysisOf ({{5, 3.0}, {18, -2.0}}, -20.04, -3.0);
    const auto processed = analysisOf ({{15, -6.0}}, -12.0, -1.0);
    const auto reference = analysisOf ({{9, 1.5}}, -9.27, -0.5);

    TonalBalanceScene scene;
    scene.setAnalyses ({source, processed, reference});
    const auto& lines = scene.getFigureLines();

    const auto sourceToReference = TonalDistance::between (source->balanceDb, reference->balanceDb);
    const auto processedToReference = TonalDistance::between (processed->balanceDb, reference->balanceDb);
    ASSERT_TRUE (sourceToReference && processedToReference);

    // LUFS is shown to one decimal, −20.04 as −20.0 and −9.27 as −9.3, and R's PLR is −0.5 −
    // (−9.27) = 8.77, shown as 8.8.
    EXPECT_TRUE (lines.contains ("A  -20.0 LUFS  PLR 17.0 dB")) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("B  -12.0 LUFS  PLR 11.0 dB")) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("R  -9.3 LUFS  PLR 8.8 dB")) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("A to R  " + juce::String (sourceToReference->rmsDb, 1) + " dB"));
    EXPECT_TRUE (lines.contains ("B to R  " + juce::String (processedToReference->rmsDb, 1) + " dB"));
    // The distances must differ, or the A to R and B to R lines could pass with their values
    // swapped.
    EXPECT_NE (sourceToReference->rmsDb, processedToReference->rmsDb) << "the two distances tell apart";
    // B's only moved band is its −6 dB dip at band 15, which the scene must name as 1 kHz.
    EXPECT_TRUE (lines.contains ("B furthest from R at 1 kHz")) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("  B " + juce::String (*processedToReference->differencesDb[15], 1) +
                                 " dB against R"));
}

TEST (TonalBalanceScene, WithoutROrBShowsWhatThereIs)
{
    const auto source = analysisOf ({{5, 3.0}}, -20.0, -3.0);
    const auto processed = analysisOf ({{20, -6.0}}, -12.0, -1.0);
    const auto reference = analysisOf ({{9, 1.5}}, -9.0, -0.5);

    TonalBalanceScene scene;

    // Without R no band is marked, and A is compared with B instead.
    scene.setAnalyses ({source, processed, nullptr});
    EXPECT_FALSE (scene.getMarkedBand().has_value());
    EXPECT_TRUE (scene.getFigureLines().contains ("R  no reference"));
    EXPECT_TRUE (hasLineStartingWith (scene.getFigureLines(), "A to B  "));
    EXPECT_FALSE (hasLineStartingWith (scene.getFigureLines(), "B to R"));

    scene.setAnalyses ({source, nullptr, reference});
    EXPECT_FALSE (scene.getMarkedBand().has_value());
    EXPECT_TRUE (scene.getFigureLines().contains ("B  not processed"));
    EXPECT_TRUE (hasLineStartingWith (scene.getFigureLines(), "A to R  "));
    EXPECT_FALSE (hasLineStartingWith (scene.getFigureLines(), "B to R"));

    // With no analyses at all, A's line says so and no distance from A is shown.
    scene.setAnalyses ({});
    EXPECT_TRUE (scene.getFigureLines().contains ("A  no source"));
    EXPECT_FALSE (hasLineStartingWith (scene.getFigureLines(), "A to"));

    // Drawing with pieces missing draws what there is.
    scene.setBounds (0, 0, 800, 400);
    // B lacks bands 20 and up and R is missing; the snapshot only has to come back at full width.
    scene.setAnalyses ({source, analysisOf ({}, -12.0, -1.0, 20), nullptr});
    const auto image = scene.createComponentSnapshot (scene.getLocalBounds());
    EXPECT_EQ (image.getWidth(), 800);
}

TEST (TonalBalanceScene, SilenceShowsNoNumber)
{
    auto silent = std::make_shared<TrackAnalysis>();
    // Silence gives −∞ for loudness and peaks, which the text shows as dashes rather than a
    // number.
    silent->loudness = LoudnessFigures{-HUGE_VAL, 0.0, -HUGE_VAL, -HUGE_VAL};

    TonalBalanceScene scene;
    scene.setAnalyses ({silent, nullptr, nullptr});
    EXPECT_TRUE (scene.getFigureLines().contains ("A  -- LUFS  PLR -- dB"))
        << scene.getFigureLines().joinIntoString ("|");
}

TEST (TonalBalanceScene, FrequencyRunsAlongAndDecibelsUp)
{
    // The plot spans from the lower edge of the first band to the upper edge of the last, and from
    // bottomDb to topDb.
    const auto area = TonalBalanceScene::plotArea().toFloat();
    const double lowest = ThirdOctaveBands::lowerEdgeHz (0);
    const double highest = ThirdOctaveBands::upperEdgeHz (ThirdOctaveBands::count - 1);

    // The corners of the plot.
    EXPECT_FLOAT_EQ (TonalBalanceScene::pointFor (lowest, TonalBalanceScene::bottomDb).x, area.getX());
    EXPECT_FLOAT_EQ (TonalBalanceScene::pointFor (lowest, TonalBalanceScene::bottomDb).y, area.getBottom());
    EXPECT_FLOAT_EQ (TonalBalanceScene::pointFor (highest, TonalBalanceScene::topDb).x, area.getRight());
    EXPECT_FLOAT_EQ (TonalBalanceScene::pointFor (highest, TonalBalanceScene::topDb).y, area.getY());

    // Octaves are equal steps to the right; decibels equal steps up.
    const auto at125 = TonalBalanceScene::pointFor (125.0, 0.0);
    const auto at250 = TonalBalanceScene::pointFor (250.0, 0.0);
    const auto at500 = TonalBalanceScene::pointFor (500.0, 0.0);
    EXPECT_GT (at250.x, at125.x);
    // Equal x steps for each doubling of frequency mean that x follows the logarithm of frequency.
    EXPECT_NEAR (at500.x - at250.x, at250.x - at125.x, 1.0e-3f);
    EXPECT_FLOAT_EQ (at125.y, at500.y) << "frequency does not move a point up or down";

    const auto up6 = TonalBalanceScene::pointFor (250.0, 6.0);
    const auto down6 = TonalBalanceScene::pointFor (250.0, -6.0);
    EXPECT_FLOAT_EQ (up6.x, at250.x) << "level does not move a point sideways";
    EXPECT_LT (up6.y, at250.y) << "louder is higher on the screen";
    EXPECT_NEAR (at250.y - up6.y, down6.y - at250.y, 1.0e-3f);
    // Twelve decibels, from −6 to +6, must cover 12 / (topDb − bottomDb) of the plot height.
    EXPECT_NEAR (down6.y - up6.y,
                 12.0 / (TonalBalanceScene::topDb - TonalBalanceScene::bottomDb) * area.getHeight(), 1.0e-3);

    // Beyond the range, at its edge, never outside the plot.
    EXPECT_FLOAT_EQ (TonalBalanceScene::pointFor (1000.0, -120.0).y, area.getBottom());
    EXPECT_FLOAT_EQ (TonalBalanceScene::pointFor (1000.0, 40.0).y, area.getY());
}

TEST (TonalBalanceScene, HidesOnItsCloseButtonAndOnItsBackground)
{
    TonalBalanceScene scene;
    scene.setBounds (0, 0, 800, 400);

    scene.setVisible (true);
    // The close handler hides the scene, and so does a press on the background at (300, 380).
    scene.closeButtonClicked (&scene.getCloseButton());
    EXPECT_FALSE (scene.isVisible());

    scene.setVisible (true);
    test::pressAt (scene, {300, 380});
    EXPECT_FALSE (scene.isVisible());
}

} // namespace tarnwell

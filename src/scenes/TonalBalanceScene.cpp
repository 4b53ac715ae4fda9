/*
 * Draws the three third-octave balance curves on a plot with a log frequency axis and clamped dB,
 * shades the band where the processed curve lies furthest from the reference, and writes loudness,
 * PLR and tonal distances beside them. setAnalyses stores the shared analyses, computes the
 * processed-to-reference distance once and rebuilds the text lines. paint only reads that cached
 * state, so the shaded band and the text stay in step with the last analyses set. pointFor maps
 * each frequency and level to the screen for the grid, the shaded band and the curves alike.
 */
#include "scenes/TonalBalanceScene.h"

#include "analysis/ThirdOctaveBands.h"
#include "controls/ControlFont.h"
#include "scenes/NumberFormat.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    const juce::Colour gridColour (0xFF3A4046);
    const juce::Colour labelColour (0xFFBBCCDD);
    const juce::Colour markColour (0x33FFAA33);

    constexpr double gridStepDb = 6.0;
    constexpr int figuresLeft = 570;
    constexpr int figuresTop = 70;
    constexpr int figureLineHeight = 18;

    // The plot spans the outer edges of the first and the last band.
    const double lowestHz = ThirdOctaveBands::lowerEdgeHz (0);
    // Taking outer edges rather than centres leaves room at both sides, so the first and last band
    // centres fall inside the plot instead of on its border.
    const double highestHz = ThirdOctaveBands::upperEdgeHz (ThirdOctaveBands::count - 1);

    /** As the comparison readouts write their figures. */
    juce::String oneDecimal (double value)
    {
        return juce::String (value, 1);
    }

    /** 31.5 Hz, 250 Hz, 1 kHz, 12.5 kHz: the name a band goes by. */
    juce::String bandName (int band)
    {
        const double hz = ThirdOctaveBands::nominalHz (band);
        // The value is divided by 1000 above 1 kHz, and the precision asked for goes from 1 to 2,
        // so 12500 Hz is written in kHz.
        return hz < 1000.0 ? formatRounded (hz, 1) + " Hz" : formatRounded (hz / 1000.0, 2) + " kHz";
    }

    juce::String versionLine (const char* letter, const TrackAnalysis* analysis, const char* whenMissing)
    {
        const juce::String name (letter);
        if (analysis == nullptr)
            return name + "  " + whenMissing;

        const auto& loudness = analysis->loudness;
        // A loudness that is present but not finite is written as -- just like a missing one.
        const bool measured = loudness.has_value() && std::isfinite (loudness->integratedLufs);
        const auto plr = analysis->plrDb();
        return name + "  " + (measured ? oneDecimal (loudness->integratedLufs) : juce::String ("--")) +
               " LUFS  PLR " + (plr.has_value() ? oneDecimal (*plr) : juce::String ("--")) + " dB";
    }

    std::optional<TonalDistance> distanceBetween (const TrackAnalysis* a, const TrackAnalysis* b)
    {
        if (a == nullptr || b == nullptr)
            return std::nullopt;
        return TonalDistance::between (a->balanceDb, b->balanceDb);
    }

    void addDistanceLine (juce::StringArray& lines, const char* what, const TrackAnalysis* a,
                          const TrackAnalysis* b)
    {
        if (const auto distance = distanceBetween (a, b))
            lines.add (juce::String (what) + "  " + oneDecimal (distance->rmsDb) + " dB");
    }
} // namespace

TonalBalanceScene::TonalBalanceScene()
{
    // paint fills every pixel with an opaque colour, so JUCE need not paint what lies behind the
    // scene.
    setOpaque (true);

    closeButton = std::make_unique<TWCloseButton>();
    addAndMakeVisible (*closeButton);
    closeButton->setBounds (748, 20, 32, 32);
    closeButton->listener = this;

    updateFigureLines();
}

TonalBalanceScene::~TonalBalanceScene()
{
    closeButton->listener = nullptr;
}

void TonalBalanceScene::setAnalyses (Analyses newAnalyses)
{
    analyses = std::move (newAnalyses);
    // Kept rather than recomputed in paint, because both getMarkedBand and the figure lines read
    // it.
    processedToReference = distanceBetween (analyses.processed.get(), analyses.reference.get());
    updateFigureLines();
    repaint();
}

std::optional<int> TonalBalanceScene::getMarkedBand() const
{
    if (!processedToReference.has_value())
        return std::nullopt;
    return processedToReference->furthestBand;
}

void TonalBalanceScene::updateFigureLines()
{
    const auto* source = analyses.source.get();
    const auto* processed = analyses.processed.get();
    const auto* reference = analyses.reference.get();

    figureLines.clear();
    figureLines.add (versionLine ("A", source, "no source"));
    figureLines.add (versionLine ("B", processed, "not processed"));
    figureLines.add (versionLine ("R", reference, "no reference"));
    figureLines.add ({});

    // With a reference, A and B are each compared to it; without one, only A to B. A distance line
    // appears only when both of its analyses exist.
    if (reference != nullptr)
    {
        addDistanceLine (figureLines, "A to R", source, reference);
        addDistanceLine (figureLines, "B to R", processed, reference);
    }
    else
    {
        addDistanceLine (figureLines, "A to B", source, processed);
    }

    if (const auto band = getMarkedBand())
    {
        // A band can lack a difference, in which case only its name is written; a value of 2.34 is
        // written as "B +2.3 dB against R", and a negative one keeps its own minus.
        const auto difference = processedToReference->differencesDb[(size_t) *band];
        figureLines.add ("B furthest from R at " + bandName (*band));
        if (difference.has_value())
            figureLines.add ("  B " + juce::String (*difference >= 0.0 ? "+" : "") +
                             oneDecimal (*difference) + " dB against R");
    }
}

juce::Rectangle<int> TonalBalanceScene::plotArea()
{
    // A fixed rectangle from x 60 to 540 and y 60 to 330; the figures at x 570 lie to its right.
    return {60, 60, 480, 270};
}

juce::Point<float> TonalBalanceScene::pointFor (double hz, double db)
{
    const auto area = plotArea().toDouble();
    // 0 at lowestHz and 1 at highestHz, with their geometric mean at 0.5. For the level, 0 dB
    // gives up = 30 / 54, so y = 330 − 150 = 180, and −40 dB is clamped to −30 and drawn at the
    // bottom edge, y = 330.
    const double across = std::log (hz / lowestHz) / std::log (highestHz / lowestHz);
    const double up = (juce::jlimit (bottomDb, topDb, db) - bottomDb) / (topDb - bottomDb);
    return {(float) (area.getX() + across * area.getWidth()),
            (float) (area.getBottom() - up * area.getHeight())};
}

void TonalBalanceScene::mouseDown (const juce::MouseEvent&)
{
    // While the scene is disabled, neither a background press nor the close button hides it.
    if (isEnabled())
        setVisible (false);
}

void TonalBalanceScene::closeButtonClicked (TWCloseButton* button)
{
    if (button == closeButton.get() && isEnabled())
        setVisible (false);
}

void TonalBalanceScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    g.setColour (juce::Colours::white);
    g.setFont (controlFont (16.0f));
    g.drawText ("TONAL BALANCE", 20, 20, 300, 24, juce::Justification::centredLeft, false);

    paintGrid (g);
    // The shading is drawn before the curves so that they stay visible on top of it; B is drawn
    // last and lies over A and R.
    paintMarkedBand (g);
    paintCurve (g, analyses.source.get(), sourceColour);
    paintCurve (g, analyses.reference.get(), referenceColour);
    paintCurve (g, analyses.processed.get(), processedColour);
    paintLegendAndFigures (g);
}

void TonalBalanceScene::paintGrid (juce::Graphics& g) const
{
    const auto area = plotArea();
    g.setFont (controlFont (10.0f));

    // Steps from −30 to 24 give ten lines; the values are whole numbers, so the equality test for
    // the brighter 0 dB line is exact.
    for (double db = bottomDb; db <= topDb; db += gridStepDb)
    {
        const float y = pointFor (lowestHz, db).y;
        g.setColour (db == 0.0 ? labelColour.withAlpha (0.5f) : gridColour);
        g.drawHorizontalLine ((int) y, (float) area.getX(), (float) area.getRight());
        g.setColour (labelColour);
        g.drawText (formatRounded (db, 0), area.getX() - 40, (int) y - 6, 34, 12,
                    juce::Justification::centredRight, false);
    }

    // Every third band: the octaves from 31.5 Hz up.
    for (int band = 0; band < ThirdOctaveBands::count; band += 3)
    {
        const float x = pointFor (ThirdOctaveBands::centreHz (band), 0.0).x;
        g.setColour (gridColour);
        g.drawVerticalLine ((int) x, (float) area.getY(), (float) area.getBottom());
        g.setColour (labelColour);
        g.drawText (bandName (band), (int) x - 30, area.getBottom() + 4, 60, 12, juce::Justification::centred,
                    false);
    }

    g.drawText ("dB", area.getX() - 40, area.getY() - 20, 34, 12, juce::Justification::centredRight, false);
}

void TonalBalanceScene::paintMarkedBand (juce::Graphics& g) const
{
    const auto band = getMarkedBand();
    if (!band.has_value())
        return;

    const auto area = plotArea().toFloat();
    // The shading spans the band from its lower to its upper edge and the full height of the plot.
    const float left = pointFor (ThirdOctaveBands::lowerEdgeHz (*band), 0.0).x;
    const float right = pointFor (ThirdOctaveBands::upperEdgeHz (*band), 0.0).x;
    g.setColour (markColour);
    g.fillRect (juce::Rectangle<float> (left, area.getY(), right - left, area.getHeight()));
}

void TonalBalanceScene::paintCurve (juce::Graphics& g, const TrackAnalysis* analysis,
                                    juce::Colour colour) const
{
    if (analysis == nullptr)
        return;

    juce::Path curve;
    bool drawing = false;
    for (int band = 0; band < ThirdOctaveBands::count; ++band)
    {
        const auto& db = analysis->balanceDb[(size_t) band];
        // A missing band ends the current sub-path, so the next present band starts a new one and
        // no segment bridges the gap; each present band still gets its own dot.
        if (!db.has_value())
        {
            drawing = false;
            continue;
        }

        const auto point = pointFor (ThirdOctaveBands::centreHz (band), *db);
        if (drawing)
            curve.lineTo (point);
        else
            curve.startNewSubPath (point);
        drawing = true;
        g.setColour (colour);
        g.fillEllipse (point.x - 2.0f, point.y - 2.0f, 4.0f, 4.0f);
    }

    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

void TonalBalanceScene::paintLegendAndFigures (juce::Graphics& g) const
{
    // The order matches the first three figure lines, A, B and R; the distance and furthest-band
    // lines that follow are drawn in white.
    const std::array<juce::Colour, 3> lineColours{sourceColour, processedColour, referenceColour};
    g.setFont (controlFont (12.0f));

    for (int i = 0; i < figureLines.size(); ++i)
    {
        const int y = figuresTop + i * figureLineHeight;
        g.setColour (i < (int) lineColours.size() ? lineColours[(size_t) i] : juce::Colours::white);
        // Each line is 800 − 570 − 15 = 215 pixels wide, and no ellipsis is added when the text is
        // longer.
        g.drawText (figureLines[i], figuresLeft, y, 800 - figuresLeft - 15, figureLineHeight,
                    juce::Justification::centredLeft, false);
    }
}

} // namespace tarnwell

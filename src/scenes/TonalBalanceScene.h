#pragma once

#include "analysis/TonalDistance.h"
#include "analysis/TrackAnalysis.h"
#include "controls/TWCloseButton.h"
#include "controls/TWCloseButtonListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tarnwell
{

/** The tonal-balance screen: the curves of the source (A), the master (B) and
    the reference (R) over the third-octave bands, the band where B lies
    furthest from R marked, and each one's loudness and PLR with the tonal
    distances as text. It shows whatever analyses it is given, so the owner
    hands it new ones whenever B or R changes. Like the options screen it covers
    the main scene and hides itself on its close button and on a press on its
    background. Message thread only. */
class TonalBalanceScene final : public juce::Component, public TWCloseButtonListener
{
public:
    /** The analyses shown; any of them may be missing. */
    struct Analyses
    {
        std::shared_ptr<const TrackAnalysis> source;
        std::shared_ptr<const TrackAnalysis> processed;
        std::shared_ptr<const TrackAnalysis> reference;
    };

    TonalBalanceScene();
    ~TonalBalanceScene() override;

    void setAnalyses (Analyses newAnalyses);
    const Analyses& getAnalyses() const { return analyses; }

    /** The band where B lies furthest from R; nothing without both. */
    std::optional<int> getMarkedBand() const;

    /** The text beside the curves, one line each. */
    const juce::StringArray& getFigureLines() const { return figureLines; }

    /** Where the curves are drawn, and where a point of a curve lies in it:
        frequency from left to right on a log scale, dB from bottom to top. */
    static juce::Rectangle<int> plotArea();
    static juce::Point<float> pointFor (double hz, double db);

    /** The dB range of the plot; points beyond it are drawn at its edge. */
    static constexpr double topDb = 24.0;
    static constexpr double bottomDb = -30.0;

    TWCloseButton& getCloseButton() { return *closeButton; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}
    void closeButtonClicked (TWCloseButton* button) override;

    const juce::Colour backgroundColour{0xFF272B2E};
    const juce::Colour sourceColour{0xFFBBCCDD};
    const juce::Colour processedColour{0xFFFFAA33};
    const juce::Colour referenceColour{0xFF55CCAA};

private:
    void updateFigureLines();
    void paintGrid (juce::Graphics& g) const;
    void paintMarkedBand (juce::Graphics& g) const;
    void paintCurve (juce::Graphics& g, const TrackAnalysis* analysis, juce::Colour colour) const;
    void paintLegendAndFigures (juce::Graphics& g) const;

    std::unique_ptr<TWCloseButton> closeButton;
    Analyses analyses;
    std::optional<TonalDistance> processedToReference;
    juce::StringArray figureLines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonalBalanceScene)
};

} // namespace tarnwell

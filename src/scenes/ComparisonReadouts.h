#pragma once

#include "controls/TWButton.h"
#include "engine/ComparisonLoudness.h"
#include "engine/Processor.h"
#include "playback/PlayerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tarnwell
{

/** The numbers of the A/B comparison: the integrated loudness and true peak of
    A and of B over the processed range, drawn on their waveform pictures, the
    short-term loudness of the version playing at the playhead, and the MATCH
    toggle with the side it lowers and by how much. It measures on worker
    threads and hands the integrated figures to the player, which plays the
    louder side lower while matching is on.

    It lies over both pictures and the strip below them, but only its toggle
    takes clicks. Message thread only. */
class ComparisonReadouts final : public juce::Component, public TWButtonListener
{
public:
    /** Height of the pictures, the gap between them and the strip below them, from the top. */
    static constexpr int pictureHeight = 100;
    static constexpr int pictureGap = 5;
    static constexpr int stripTop = 2 * pictureHeight + pictureGap + 2;

    /** Low enough to end above the captions of the knobs below. */
    static constexpr int stripHeight = 16;
    static constexpr int totalHeight = stripTop + stripHeight;

    explicit ComparisonReadouts (PlayerComponent& player);
    ~ComparisonReadouts() override;

    /** The master's goals that B's readout is judged against; either may be absent. */
    void setOutputGoals (std::optional<double> ceilingDbtp, std::optional<double> targetLufs,
                         double targetToleranceLu = 0.5);

    /** How deep the output stage's ceiling cut B at its deepest, in dB; nothing
        when it did not cut or is off. B's readout says so, so that a chain driven
        too hot shows. */
    void setCeilingCut (std::optional<double> deepestCutDb);

    /** Marks B's readout (dimmed, with "knobs changed — PROCESS to update") while
        the knobs differ from the positions B was made with. */
    void setProcessedOutOfDate (bool outOfDate);

    /** Polled by the scene's timer: measures buffers that changed, gives the
        player the figures to match, and follows the playhead. Once both versions
        are measured, each readout is also written as a diagnostic line. */
    void update (const Processor& processor);

    /** What each picture shows, as drawn. */
    juce::String getSourceReadout() const { return sourceText; }
    juce::String getProcessedReadout() const { return processedText; }
    juce::String getMatchText() const { return matchText; }

    /** Whether both versions are measured. */
    bool hasFigures() const { return sourceFigures != nullptr && processedFigures != nullptr; }

    TWButton& getMatchButton() { return *matchButton; }

    void buttonClicked (TWButton* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void createMatchButton();
    void measureChangedBuffers (const Processor& processor);
    /** Takes the figures that are ready; true when both have just become ready. */
    bool collectFigures();
    void giveLoudnessToPlayer();
    void updateTexts();
    juce::String readout (const char* letter, const ComparisonFigures* figures, bool measuring,
                          bool playing) const;
    juce::String goalVerdict() const;
    juce::String ceilingCutNote() const;
    void paintReadout (juce::Graphics& g, const juce::String& text, int top, bool dimmed) const;

    PlayerComponent& player;
    std::unique_ptr<TWButton> matchButton;

    ComparisonLoudness sourceLoudness;
    ComparisonLoudness processedLoudness;
    AudioBufferPtr measuredSource;
    AudioBufferPtr measuredProcessed;
    std::shared_ptr<const ComparisonFigures> sourceFigures;
    std::shared_ptr<const ComparisonFigures> processedFigures;
    // The reference whose loudness the player matches with, as last given.
    ReferenceSlot::LoadedPtr matchedReference;

    std::optional<double> ceilingDbtp;
    std::optional<double> targetLufs;
    double targetToleranceLu = 0.5;
    std::optional<double> ceilingCutDb;
    bool processedOutOfDate = false;

    juce::String sourceText;
    juce::String processedText;
    juce::String matchText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComparisonReadouts)
};

} // namespace tarnwell

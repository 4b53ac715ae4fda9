/*
 * Measures the A (source) and B (processed) buffers with two loudness meters and shows their
 * figures as text boxes over the waveforms. It also hands the integrated loudness of A, B and the
 * reference to the player for loudness matching. update restarts measurement when either buffer
 * pointer changes, collects finished figures, passes them to the player once both are in, then
 * rebuilds the texts. All setters end in updateTexts, which repaints only on changed text and
 * keeps the MATCH toggle in step with the player.
 */
#include "scenes/ComparisonReadouts.h"

#include "common/DiagnosticLog.h"
#include "controls/ControlFont.h"

#include <cmath>
#include <utility>

namespace tarnwell
{

namespace
{
    constexpr float readoutFontHeight = 11.0f;
    constexpr int readoutHeight = 16;
    constexpr int readoutMargin = 4;

    bool hasAudio (const AudioBufferPtr& buffer)
    {
        return buffer != nullptr && buffer->getNumSamples() > 0 && buffer->getNumChannels() > 0;
    }

    /** A figure with one decimal, or "--" where there is none (silence). */
    juce::String figure (const std::optional<double>& value, const char* unit)
    {
        return (value.has_value() ? juce::String (*value, 1) : juce::String ("--")) + " " + unit;
    }

    /** The range the processing job worked on: the selection its recipe records, or
        the whole track. A selection dragged since then does not move it. */
    juce::Range<int> processedRange (const Processor& processor, int length)
    {
        // The recipe is looked up for the current output settings; when there is none, or it holds
        // no selection, workedRange is given nullopt.
        const auto recipe = processor.getRecipe (processor.getOutputSettings());
        return Processor::workedRange (recipe.has_value() ? recipe->selection : std::nullopt, length);
    }
} // namespace

ComparisonReadouts::ComparisonReadouts (PlayerComponent& playerToFeed)
    : player (playerToFeed)
{
    // Only the toggle takes clicks: the waveform pictures below stay reachable.
    setInterceptsMouseClicks (false, true);
    createMatchButton();
}

ComparisonReadouts::~ComparisonReadouts()
{
    matchButton->listener = nullptr;
}

void ComparisonReadouts::createMatchButton()
{
    const juce::Colour accent (0xFFBB8822);
    matchButton = std::make_unique<TWButton>();
    addAndMakeVisible (*matchButton);
    matchButton->text = "MATCH";
    matchButton->normalBorder = accent;
    matchButton->hoverBackground = accent;
    matchButton->normalBackground = juce::Colour (0xFF442E11);
    matchButton->selectedBackground = juce::Colour (0xFFFFAA33);
    matchButton->hoverText = juce::Colour (0xFFFFFFFF);
    matchButton->borderThickness = 0.0f;
    // Starts in step with the player's matching state; updateTexts keeps it that way afterward.
    matchButton->selected = player.isLoudnessMatching();
    matchButton->listener = this;
    matchButton->refreshColours();
}

void ComparisonReadouts::setOutputGoals (std::optional<double> ceiling, std::optional<double> target,
                                         double toleranceLu)
{
    ceilingDbtp = ceiling;
    targetLufs = target;
    targetToleranceLu = toleranceLu;
    updateTexts();
}

void ComparisonReadouts::setCeilingCut (std::optional<double> deepestCutDb)
{
    ceilingCutDb = deepestCutDb;
    updateTexts();
}

void ComparisonReadouts::update (const Processor& processor)
{
    measureChangedBuffers (processor);
    const bool justMeasured = collectFigures();

    // R is matched with A and B from its own analysis, once both are measured.
    const auto reference = processor.getReference();
    // exchange stores the new reference and returns the old one, so the comparison shows whether
    // the reference pointer changed since the last update.
    const bool referenceChanged = std::exchange (matchedReference, reference) != reference;
    // A changed reference is passed on only once A and B both have figures, because
    // giveLoudnessToPlayer reads both.
    if (justMeasured || (referenceChanged && hasFigures()))
        giveLoudnessToPlayer();
    updateTexts();

    if (justMeasured)
    {
        DiagnosticLog::line ("Readout ", sourceText);
        DiagnosticLog::line ("Readout ", processedText);
    }
}

void ComparisonReadouts::measureChangedBuffers (const Processor& processor)
{
    const auto source = processor.getSourceBuffer();
    const auto processed = processor.getProcessedBuffer();
    // When both buffers are the same as last time, any measurement that is running or finished is
    // kept.
    if (source == measuredSource && processed == measuredProcessed)
        return;

    measuredSource = source;
    measuredProcessed = processed;
    // Old figures are dropped, so the readouts show "measuring" until the new figures arrive.
    sourceFigures = nullptr;
    processedFigures = nullptr;

    // A new master (new output settings) keeps the last match until its own
    // figures are in, rather than jumping up in level meanwhile; without a
    // master there is nothing to match.
    if (!hasAudio (processed))
        player.setMeasuredLoudness (std::nullopt, std::nullopt);

    // Both versions are measured over the same range, the one that was processed.
    const double rate = processor.sampleRate.load();
    const int length = hasAudio (source) ? source->getNumSamples() : 0;
    // With a master, both are measured over the range it was processed on; without one, A is
    // measured whole.
    const auto range =
        hasAudio (processed) ? processedRange (processor, length) : juce::Range<int>{0, length};
    sourceLoudness.measure (hasAudio (source) ? source : nullptr, rate, range);
    processedLoudness.measure (hasAudio (processed) ? processed : nullptr, rate, range);
}

bool ComparisonReadouts::collectFigures()
{
    // Returns true only on the call where hasFigures turns from false to true, so the player is
    // fed once per measurement.
    const bool wasComplete = hasFigures();
    if (sourceFigures == nullptr)
        sourceFigures = sourceLoudness.getFigures();
    if (processedFigures == nullptr)
        processedFigures = processedLoudness.getFigures();

    return !wasComplete && hasFigures();
}

void ComparisonReadouts::giveLoudnessToPlayer()
{
    std::optional<double> referenceLufs;
    // A reference with no loudness, or a loudness that is not finite, gives no reference level.
    if (matchedReference != nullptr && matchedReference->analysis.loudness.has_value() &&
        std::isfinite (matchedReference->analysis.loudness->integratedLufs))
        referenceLufs = matchedReference->analysis.loudness->integratedLufs;

    // Both callers in update reach this only when hasFigures() holds, so both figure pointers are
    // used without a check.
    player.setMeasuredLoudness (sourceFigures->integratedLufs, processedFigures->integratedLufs,
                                referenceLufs);
}

juce::String ComparisonReadouts::readout (const char* letter, const ComparisonFigures* figures,
                                          bool measuring, bool playing) const
{
    if (figures == nullptr)
        return measuring ? juce::String (letter) + "  measuring" : juce::String();

    auto text = juce::String (letter) + "  " + figure (figures->integratedLufs, "LUFS") + "  " +
                figure (figures->truePeakDbtp, "dBTP");
    // Only the version now playing shows short-term loudness at the play position.
    if (playing)
        text << "  short-term " << figure (figures->shortTermAt (player.getPosition()), "LUFS");
    return text;
}

juce::String ComparisonReadouts::goalVerdict() const
{
    if (processedFigures == nullptr)
        return {};

    juce::StringArray verdicts;
    if (targetLufs.has_value())
    {
        const auto& lufs = processedFigures->integratedLufs;
        // For example, a target of -14 with 1 LU tolerance accepts -13.2 but not -15.3; an
        // unmeasured level counts as off target.
        const bool onTarget = lufs.has_value() && std::abs (*lufs - *targetLufs) <= targetToleranceLu;
        verdicts.add (onTarget ? "on target" : "off target");
    }
    if (ceilingDbtp.has_value())
    {
        const auto& peak = processedFigures->truePeakDbtp;
        // A missing true-peak reading counts as under the ceiling.
        verdicts.add (!peak.has_value() || *peak <= *ceilingDbtp ? "under ceiling" : "over ceiling");
    }
    return verdicts.joinIntoString (", ");
}

juce::String ComparisonReadouts::ceilingCutNote() const
{
    // A cut that would read 0.0 dB is no cut worth a word.
    if (processedFigures == nullptr || !ceilingCutDb.has_value() || *ceilingCutDb < 0.05)
        return {};
    return "limited up to " + juce::String (*ceilingCutDb, 1) + " dB";
}

void ComparisonReadouts::setProcessedOutOfDate (bool outOfDate)
{
    if (outOfDate == processedOutOfDate)
        return;
    processedOutOfDate = outOfDate;
    updateTexts();
}

void ComparisonReadouts::updateTexts()
{
    const bool playing = player.getPlayState() == PlayState::Playing;
    const auto current = player.getCurrentBuffer();

    // A readout counts as playing only when the player's current buffer is the very buffer that
    // this readout measured.
    auto source = readout ("A", sourceFigures.get(), sourceLoudness.isMeasuring(),
                           playing && current != nullptr && current == measuredSource);
    auto processed = readout ("B", processedFigures.get(), processedLoudness.isMeasuring(),
                              playing && current != nullptr && current == measuredProcessed);
    if (const auto verdict = goalVerdict(); verdict.isNotEmpty())
        processed << "  " << verdict;
    if (const auto note = ceilingCutNote(); note.isNotEmpty())
        processed << "  " << note;
    // The note is added only when B has text, and paint dims B's box while the flag is set.
    if (processedOutOfDate && processed.isNotEmpty())
        processed << "  " << juce::String::fromUTF8 ("knobs changed \xe2\x80\x94 PROCESS to update");

    juce::String match = "off";
    if (player.isLoudnessMatching())
    {
        const auto lowered = player.getLoudnessMatch().describe();
        const bool bothMeasured = hasFigures() && sourceFigures->integratedLufs.has_value() &&
                                  processedFigures->integratedLufs.has_value();
        // The player's own description wins; with none, the label reads "A = B" once both
        // integrated levels exist, and is empty otherwise.
        match = lowered.isNotEmpty() ? lowered : bothMeasured ? juce::String ("A = B") : juce::String();
    }

    // Repaints only when one of the three texts changed, since this runs on every update.
    if (source != sourceText || processed != processedText || match != matchText)
    {
        sourceText = source;
        processedText = processed;
        matchText = match;
        repaint();
    }

    // Follows the player's state, whichever way it was changed.
    if (matchButton->selected != player.isLoudnessMatching())
    {
        matchButton->selected = player.isLoudnessMatching();
        matchButton->refreshColours();
    }
}

void ComparisonReadouts::buttonClicked (TWButton* button)
{
    if (button != matchButton.get())
        return;

    player.setLoudnessMatching (!player.isLoudnessMatching());
    updateTexts();
}

void ComparisonReadouts::paintReadout (juce::Graphics& g, const juce::String& text, int top,
                                       bool dimmed) const
{
    if (text.isEmpty())
        return;

    const auto font = controlFont (readoutFontHeight);
    // The box is the text width plus a margin on each side, placed right-aligned one margin in
    // from the right edge and the top.
    const int width = juce::roundToInt (font.getStringWidthFloat (text)) + 2 * readoutMargin;
    const juce::Rectangle<int> box (getWidth() - width - readoutMargin, top + readoutMargin, width,
                                    readoutHeight);

    g.setColour (juce::Colour (0xCC171B1E));
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    g.setColour (juce::Colours::white.withAlpha (dimmed ? 0.45f : 1.0f));
    g.setFont (font);
    g.drawText (text, box.reduced (readoutMargin, 0), juce::Justification::centredRight, false);
}

void ComparisonReadouts::paint (juce::Graphics& g)
{
    paintReadout (g, sourceText, 0, false);
    // B's box sits at the top of the second picture, one picture height plus the gap down.
    paintReadout (g, processedText, pictureHeight + pictureGap, processedOutOfDate);

    g.setColour (juce::Colours::white);
    g.setFont (controlFont (readoutFontHeight));
    // The match label starts one margin right of the MATCH button, on the same strip.
    g.drawText (matchText, matchButton->getRight() + readoutMargin, stripTop, 160, stripHeight,
                juce::Justification::centredLeft, false);
}

void ComparisonReadouts::resized()
{
    matchButton->setBounds (0, stripTop, 50, stripHeight);
}

} // namespace tarnwell

#pragma once

#include "controls/TWButton.h"
#include "controls/TWKnob.h"
#include "engine/Processor.h"
#include "playback/EnginePlayer.h"
#include "playback/LoopRange.h"
#include "playback/LoudnessMatch.h"
#include "playback/PlayState.h"
#include "playback/PlaybackTransport.h"
#include "playback/PlayerHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwell
{

class AudioEngine;

/** The strip with PLAY, the volume knob and the A, B and R buttons: it turns their
    presses into commands for the PlaybackTransport it owns, which holds what the
    audio thread plays and renders each block for the engine.

    Everything but renderNextBlock runs on the message thread. */
class PlayerComponent final : public juce::Component,
                              public EnginePlayer,
                              public TWKnobListener,
                              public TWButtonListener
{
public:
    /** host shows the feedback texts and the waveform highlighting; it may be null. */
    explicit PlayerComponent (PlayerHost* host = nullptr);

    /** Detaches from the engine first, so no block is rendered from a player that is going. */
    ~PlayerComponent() override;

    /** The processor whose buffers A, B and R play. Message thread. */
    void setProcessor (Processor* newProcessor);

    void setEngine (AudioEngine* newEngine) override;

    //==============================================================================
    // Buttons, as the main scene drives them.

    /** Lights A, B or R, whichever button is given, and darkens the others. */
    void highlightSourceButton (TWButton* button);

    /** Enables A, and B and PLAY as asked. */
    void enableButtons (bool enableProcessed, bool enablePlay);

    void pause();
    void play();
    void setPlayButtonLit (bool lit);

    /** The PLAY press, also used for the space bar: pauses while playing, otherwise
        plays, choosing A first when nothing is chosen yet. With an engine meant
        to play on a device that has none open, it plays nothing and calls
        onNoOutputDevice. */
    void togglePlayback();

    /** Told when PLAY is pressed and there is no output device to play on. */
    std::function<void()> onNoOutputDevice;

    /** Stops, disables A, B and PLAY and forgets the buffer and position; done
        before every load. R stays as it is: a new source keeps the reference. */
    void reset();

    /** Stops playback where it is: PLAY goes dark, the chosen version stays. */
    void stop();

    /** Stops and switches B off, as a processing job is about to replace the
        processed buffer, so that the next PLAY takes the source until the new
        result is shown. */
    void stopForProcessing();

    /** Lets go of the processed buffer if it is the one chosen, and unselects and
        disables B: the result it stood for is gone. */
    void switchOffProcessed();

    TWButton& getPlayButton() { return *playButton; }
    TWButton& getSourceButton() { return *sourceButton; }
    TWButton& getProcessedButton() { return *processedButton; }
    TWButton& getReferenceButton() { return *referenceButton; }

    /** Follows the processor's reference after it was loaded, replaced or
        cleared: R is enabled while there is one, and while R is chosen the new
        one plays (nothing once it is cleared). */
    void updateReference();
    TWKnob& getVolumeKnob() { return *volumeKnob; }

    //==============================================================================
    // Playback state.

    /** Any thread. */
    PlayState getPlayState() const { return transport.getPlayState(); }

    AudioBufferPtr getCurrentBuffer() const { return transport.getCurrentBuffer(); }

    /** Plays buffer from the next block on, at the same position; the processor's
        processed buffer plays as B, its reference's as R, any other as A. */
    void setCurrentBuffer (AudioBufferPtr buffer);

    /** In samples of the current buffer. Any thread. */
    double getPosition() const { return transport.getPosition(); }

    /** Moves the play position (clamped to be at least 0). */
    void setPosition (double newPosition) { transport.setPosition (newPosition); }

    /** Moves the play position and counts a block, so that the playheads follow at once. */
    void seek (double newPosition) { transport.seek (newPosition); }

    /** Loops playback inside start..end, fractions of the buffer. */
    void setLoopRange (double start, double end) { transport.setLoopRange (start, end); }

    /** Turns looping on or off, keeping the range. */
    void setLoopSelection (bool shouldLoop) { transport.setLoopSelection (shouldLoop); }

    LoopRange getLoopRange() const { return transport.getLoopRange(); }

    /** Any thread. */
    float getGain() const { return transport.getGain(); }

    /** Blocks rendered while playing, plus the seeks. Any thread. */
    int getBlockCounter() const { return transport.getBlockCounter(); }

    /** Whether a block was rendered (or a seek made) since the previous call. Also
        releases the buffers the audio thread has let go of. */
    bool hasNewBlock() { return transport.hasNewBlock(); }

    //==============================================================================
    // Loudness matching: on from the start; without measured figures both play as they are.

    /** Plays the louder of A, B and R lower to the quietest, by the differences of
        the given integrated loudness figures (LUFS), while matching is on. */
    void setMeasuredLoudness (std::optional<double> sourceLufs, std::optional<double> processedLufs,
                              std::optional<double> referenceLufs = std::nullopt);

    const LoudnessMatch& getLoudnessMatch() const { return loudnessMatch; }

    bool isLoudnessMatching() const { return transport.isMatching(); }
    void setLoudnessMatching (bool shouldMatch) { transport.setMatching (shouldMatch); }

    /** The transport the audio thread plays; tests render through it. */
    PlaybackTransport& getTransport() { return transport; }

    //==============================================================================
    void renderNextBlock (float* const* outputs, int numOutputs, int numSamples) override;

    void knobValueChanged (TWKnob* knob) override;
    void buttonClicked (TWButton* button) override;
    void paint (juce::Graphics&) override {}
    void resized() override {}

private:
    void createVolumeKnob();
    void createPlayButton();
    /** A, B and R: the same button in each side's colours. */
    void createSideButtons();
    std::unique_ptr<TWButton> makeSideButton (const char* text, juce::Colour accent, juce::Colour normal,
                                              juce::Colour selected, int x);
    void sourceButtonPressed (TWButton& pressed);
    AudioBufferPtr processorBufferFor (const TWButton& button) const;
    void setButtonSelected (TWButton& button, bool shouldBeSelected);
    void setButtonEnabled (TWButton& button, bool shouldBeEnabled);
    void updateWaveformHighlight();

    PlayerHost* host;
    PlaybackTransport transport;
    LoudnessMatch loudnessMatch;
    std::atomic<AudioEngine*> engine{nullptr};

    std::unique_ptr<TWKnob> volumeKnob;
    std::unique_ptr<TWButton> playButton;
    std::unique_ptr<TWButton> sourceButton;
    std::unique_ptr<TWButton> processedButton;
    std::unique_ptr<TWButton> referenceButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerComponent)
};

} // namespace tarnwell

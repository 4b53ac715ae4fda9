#pragma once

namespace tarnwell
{

/** The weights of a short crossfade that may span several blocks: the incoming
    signal rises along half a cosine period while the outgoing one falls by the
    same amount, so that the mix starts and ends without a bend in its level and
    its slope stays between those of the two signals. Audio thread only. */
class Crossfade final
{
public:
    /** Begins a fade of length samples (at least 1). */
    void start (int lengthInSamples);

    /** Ends the fade at once, as when playback stops. */
    void cancel() { done = length; }

    bool isActive() const { return done < length; }

    /** How many of the next count samples still fade. */
    int samplesLeftWithin (int count) const;

    /** Mixes outgoing into incoming over the next count samples of the fade
        (count at most samplesLeftWithin), without moving the fade on. */
    void mix (const float* outgoing, float* incoming, int count) const;

    /** Moves the fade on by count samples, once every channel of them is mixed. */
    void advance (int count);

private:
    float incomingWeight (int index) const;

    int length = 0;
    int done = 0;
};

} // namespace tarnwell

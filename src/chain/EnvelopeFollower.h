#pragma once

namespace tarnwell
{

/** Peak envelope with separate attack and release: each sample moves the
    envelope towards the detector input by a fixed fraction per sample. */
class EnvelopeFollower final
{
public:
    EnvelopeFollower() = default;

    /** Times in ms; a time of 0 makes the envelope jump to the input at once. */
    void setUp (double sampleRate, double attackMs, double releaseMs);

    /** Processing thread or its channel helper thread. */
    double process (double input)
    {
        const double coefficient = input > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (envelope - input) * coefficient + input;
        return envelope;
    }

    double getEnvelope() const { return envelope; }
    double getAttackCoefficient() const { return attackCoefficient; }
    double getReleaseCoefficient() const { return releaseCoefficient; }

private:
    /** The per-sample weight that brings the envelope to 1 % of a step in timeMs. */
    double coefficientFor (double timeMs) const;

    double envelope = 0.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double sampleRate = 44100.0;
};

} // namespace tarnwell

#pragma once

namespace tarnwell
{

/** A second-order section in transposed direct form II; the program uses it as
    the 12 dB per octave high-pass of the stereo bass focus. */
class Biquad final
{
public:
    Biquad() = default;

    /** High-pass at normalisedFrequency (cut-off over sample rate) with the given Q. */
    void setHighPass (double normalisedFrequency, double q, double peakGainDb);

    double process (double x)
    {
        const double out = x * a0 + z1;
        z1 = x * a1 + z2 - b1 * out;
        z2 = x * a2 - b2 * out;
        return out;
    }

    double getNormalisedFrequency() const { return fc; }
    double getQ() const { return q; }
    double getPeakGainDb() const { return peakGain; }
    double getA0() const { return a0; }
    double getA1() const { return a1; }
    double getA2() const { return a2; }
    double getB1() const { return b1; }
    double getB2() const { return b2; }

private:
    double fc = 0.5;
    double q = 0.707;
    double peakGain = 0.0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

} // namespace tarnwell

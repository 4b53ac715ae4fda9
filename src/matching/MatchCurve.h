#pragma once

#include <array>

namespace tarnwell
{

/** The matching EQ's gain curve: gains in dB at points twelve to the octave
    from about 20 Hz to 20 kHz (1000 x 2^(k / 12) Hz), read between the points
    along the logarithm of the frequency and held flat beyond the ends. These
    numbers are what a master's recipe records, so that the same curve is
    applied again without the reference it came from. */
class MatchCurve final
{
public:
    static constexpr int firstStep = -68;
    static constexpr int lastStep = 52;
    static constexpr int pointCount = lastStep - firstStep + 1;

    using Gains = std::array<double, pointCount>;

    /** A flat curve: 0 dB everywhere. */
    MatchCurve() = default;
    explicit MatchCurve (const Gains& gainsDb)
        : gains (gainsDb)
    {
    }

    /** The frequency of point i, in Hz. */
    static double pointHz (int point);

    const Gains& getGainsDb() const { return gains; }

    /** The gain at hz, in dB. */
    double gainDbAt (double hz) const;

    /** The curve with every gain times percent / 100: the amount is taken in
        dB, so that 50 % is half the curve. */
    MatchCurve scaled (double percent) const;

    bool isFlat() const;

    bool operator== (const MatchCurve&) const = default;

private:
    Gains gains{};
};

} // namespace tarnwell

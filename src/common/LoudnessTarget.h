#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** The integrated loudness a deliverable is brought to: off (the master as
    processed), one of the destinations' published values, or a custom value. */
class LoudnessTarget final
{
public:
    enum class Kind
    {
        off,
        streaming,
        apple,
        broadcast,
        custom
    };

    static constexpr double lowestCustomLufs = -30.0;
    static constexpr double highestCustomLufs = -5.0;

    LoudnessTarget() = default;

    static LoudnessTarget off() { return {}; }
    static LoudnessTarget streaming() { return LoudnessTarget (Kind::streaming, -14.0); }
    static LoudnessTarget apple() { return LoudnessTarget (Kind::apple, -16.0); }
    static LoudnessTarget broadcast() { return LoudnessTarget (Kind::broadcast, -23.0); }

    /** The target describe() names "off", "streaming", "apple" or "broadcast";
        nothing for any other word. */
    static std::optional<LoudnessTarget> named (const juce::String& name);

    /** Nothing when lufs lies outside lowestCustomLufs..highestCustomLufs. */
    static std::optional<LoudnessTarget> custom (double lufs);

    /** A custom target that a user does not type but the program derives (an
        album track's share of its album's target): any value, to be met within
        toleranceLu. */
    static LoudnessTarget derived (double lufs, double toleranceLu);

    Kind getKind() const { return kind; }
    bool isOff() const { return kind == Kind::off; }

    /** The target in LUFS; meaningless when off. */
    double getLufs() const { return lufs; }

    /** How far the written file may land from the target: EBU R 128 asks for
        0.2 LU in broadcast, the other destinations for 0.5. */
    double getToleranceLu() const { return tolerance.value_or (kind == Kind::broadcast ? 0.2 : 0.5); }

    /** "off", "streaming", "apple", "broadcast" or the custom value in LUFS. */
    juce::String describe() const;

    bool operator== (const LoudnessTarget& other) const = default;

private:
    LoudnessTarget (Kind k, double value)
        : kind (k)
        , lufs (value)
    {
    }

    Kind kind = Kind::off;
    double lufs = 0.0;
    std::optional<double> tolerance;
};

} // namespace tarnwell

/*
 * Renders a LoudnessReport either as a fixed-width text table or as a JSON object. Both start with
 * the source and result LoudnessFigures, add the optional output, encoded, assist and analysis
 * parts, and end with timing. The table skips an absent part, and JSON writes it as null or leaves
 * it out. Figures are rounded before they go into JSON, and non-finite values become null.
 */
#include "LoudnessReport.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    // Every label is padded to 21 characters and each figure right-aligned in 12, so the Source
    // and Result columns line up under toTable's header.
    constexpr int labelWidth = 21;
    constexpr int columnWidth = 12;

    juce::String formatFigure (double value, const char* unit)
    {
        // One decimal: -14.236 with "LUFS" becomes "-14.2 LUFS", and the minus infinity of silence
        // prints as "-inf LUFS".
        const auto number = std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf");
        return number + " " + unit;
    }

    /** One table row: the label, then the source's and the result's figure, or
        "n/a" where the audio could not be measured. */
    juce::String row (const char* label, const std::optional<LoudnessFigures>& source,
                      const std::optional<LoudnessFigures>& result, double LoudnessFigures::*figure,
                      const char* unit)
    {
        auto cell = [&] (const std::optional<LoudnessFigures>& figures)
        {
            // figure is a pointer to member, so one row function serves every field of
            // LoudnessFigures.
            const auto text =
                figures.has_value() ? formatFigure ((*figures).*figure, unit) : juce::String ("n/a");
            return text.paddedLeft (' ', columnWidth);
        };
        return juce::String (label).paddedRight (' ', labelWidth) + cell (source) + cell (result) + "\n";
    }

    /** Figures carry no more digits than they mean. */
    double rounded (double value, int decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        // rounded (-14.236, 2) scales to -1423.6, rounds to -1424 and returns -14.24.
        return std::round (value * scale) / scale;
    }

    juce::String describeCeiling (const OutputReport& output)
    {
        return output.ceilingDbtp.has_value() ? juce::String (*output.ceilingDbtp, 1) + " dBTP" : "off";
    }

    juce::String describeTarget (const OutputReport& output)
    {
        if (output.target.isOff())
            return "off";
        auto text = output.target.describe();
        // Non-custom targets get their level added after the description, then ", reached" or ",
        // not reached" follows for every target that is on.
        if (output.target.getKind() != LoudnessTarget::Kind::custom)
            text << " (" << juce::String (output.target.getLufs(), 1) << " LUFS)";
        return text + (output.targetReached ? ", reached" : ", not reached");
    }

    juce::String outputRows (const OutputReport& output)
    {
        juce::String rows;
        rows << juce::String ("Ceiling").paddedRight (' ', labelWidth) << describeCeiling (output) << "\n";
        rows << juce::String ("Loudness target").paddedRight (' ', labelWidth) << describeTarget (output)
             << "\n";
        // shareLimited is a fraction shown as a percentage: 0.0123 prints as "1.23 % of the time".
        rows << juce::String ("Ceiling reduction").paddedRight (' ', labelWidth)
             << juce::String (output.deepestReductionDb, 2) << " dB deepest, "
             << juce::String (output.shareLimited * 100.0, 2) << " % of the time\n";
        return rows;
    }

    juce::var toVar (const OutputReport& output)
    {
        // Figures are cut to two decimals, and any infinity becomes an empty var.
        auto number = [] (double value)
        { return std::isfinite (value) ? juce::var (rounded (value, 2)) : juce::var(); };

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("ceilingDbtp",
                             output.ceilingDbtp.has_value() ? number (*output.ceilingDbtp) : juce::var());
        // A target that is off leaves target, targetLufs and targetReached all null rather than
        // false or zero.
        object->setProperty ("target",
                             output.target.isOff() ? juce::var() : juce::var (output.target.describe()));
        object->setProperty ("targetLufs",
                             output.target.isOff() ? juce::var() : number (output.target.getLufs()));
        object->setProperty ("targetReached",
                             output.target.isOff() ? juce::var() : juce::var (output.targetReached));
        object->setProperty ("achievedLufs",
                             output.achievedLufs.has_value() ? number (*output.achievedLufs) : juce::var());
        object->setProperty ("deepestGainReductionDb", number (output.deepestReductionDb));
        object->setProperty ("shareLimited", rounded (output.shareLimited, 5));
        object->setProperty ("sampleRate", output.sampleRate);
        // The var takes the released object and holds it by reference count.
        return juce::var (object.release());
    }

    juce::String encodedRows (const EncodedMaster::Outcome& encoded)
    {
        const auto label = [] (const char* text)
        { return juce::String (text).paddedRight (' ', labelWidth); };
        juce::String rows;
        rows << label ("Encoding") << "MP3 " << encoded.encoding.describe() << "\n";
        // Three cases: no stage ceiling, a ceiling reported held, or one not held with
        // overCeilingDb as the excess.
        const auto held = !encoded.stage.ceilingDbtp.has_value() ? juce::String ("no ceiling")
                          : encoded.held
                              ? juce::String ("ceiling held")
                              : "ceiling NOT held, " + juce::String (encoded.overCeilingDb, 2) + " dB over";
        rows << label ("Decoded true peak") << formatFigure (encoded.decodedPeakDbtp, "dBTP") << ", " << held
             << " after " << encoded.rounds << (encoded.rounds == 1 ? " round" : " rounds") << "\n";
        rows << label ("Decoded loudness") << formatFigure (encoded.decodedLufs, "LUFS") << "\n";
        rows << label ("Encoding headroom") << juce::String (encoded.encodingHeadroomDb, 2) << " dB\n";
        return rows;
    }

    juce::var toVar (const EncodedMaster::Outcome& encoded)
    {
        auto number = [] (double value)
        { return std::isfinite (value) ? juce::var (rounded (value, 2)) : juce::var(); };

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("format", "mp3");
        object->setProperty ("encoding", encoded.encoding.describe());
        object->setProperty ("decodedTruePeakDbtp", number (encoded.decodedPeakDbtp));
        object->setProperty ("decodedLufs", number (encoded.decodedLufs));
        object->setProperty ("encodingHeadroomDb", number (encoded.encodingHeadroomDb));
        object->setProperty ("rounds", encoded.rounds);
        // ceilingHeld is null when the stage had no ceiling, so false appears only when a ceiling
        // existed and was not held.
        object->setProperty ("ceilingHeld",
                             encoded.stage.ceilingDbtp.has_value() ? juce::var (encoded.held) : juce::var());
        object->setProperty ("overCeilingDb", number (encoded.overCeilingDb));
        object->setProperty ("stageCeilingDbtp", encoded.stageCeilingDbtp.has_value()
                                                     ? number (*encoded.stageCeilingDbtp)
                                                     : juce::var());
        return juce::var (object.release());
    }

    juce::var toVar (const std::optional<LoudnessFigures>& figures)
    {
        // Audio that could not be measured is written as null for the whole figures object.
        if (!figures.has_value())
            return {};

        // JSON has no infinity: the loudness of silence is written as null.
        auto number = [] (double value)
        { return std::isfinite (value) ? juce::var (rounded (value, 2)) : juce::var(); };

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("integratedLufs", number (figures->integratedLufs));
        object->setProperty ("loudnessRangeLu", number (figures->loudnessRangeLu));
        object->setProperty ("samplePeakDbfs", number (figures->samplePeakDbfs));
        object->setProperty ("truePeakDbtp", number (figures->truePeakDbtp));
        return juce::var (object.release());
    }
} // namespace

double LoudnessReport::realTimeFactor() const
{
    // Zero duration gives 0 rather than a division by zero; 3 s of processing for 180 s of audio
    // gives 0.0167, faster than real time.
    return durationSeconds > 0.0 ? processingSeconds / durationSeconds : 0.0;
}

juce::String LoudnessReport::toTable() const
{
    juce::String table;
    // The header leaves the label column blank so Source and Result sit over the figures that row
    // pads to the same widths.
    table << juce::String().paddedRight (' ', labelWidth)
          << juce::String ("Source").paddedLeft (' ', columnWidth)
          << juce::String ("Result").paddedLeft (' ', columnWidth) << "\n";
    table << row ("Integrated loudness", source, result, &LoudnessFigures::integratedLufs, "LUFS");
    table << row ("Loudness range", source, result, &LoudnessFigures::loudnessRangeLu, "LU");
    table << row ("Sample peak", source, result, &LoudnessFigures::samplePeakDbfs, "dBFS");
    table << row ("True peak", source, result, &LoudnessFigures::truePeakDbtp, "dBTP");
    // Optional parts follow in a fixed order: output, encoded, assist, analysis; timing always
    // comes last.
    if (output.has_value())
        table << outputRows (*output);
    if (encoded.has_value())
        table << encodedRows (*encoded);
    if (assist.has_value())
        table << assist->toTable();
    if (analysis.has_value())
        table << analysis->toTable();
    table << juce::String ("Processing time").paddedRight (' ', labelWidth)
          << juce::String (processingSeconds, 2) << " s (real-time factor "
          << juce::String (realTimeFactor(), 3) << ")\n";
    return table;
}

juce::String LoudnessReport::toJson() const
{
    // A newline is appended so the text ends with a line break.
    return juce::JSON::toString (asJsonObject()) + "\n";
}

juce::var LoudnessReport::asJsonObject() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("source", toVar (source));
    object->setProperty ("result", toVar (result));
    // The output key is always present and is null when there is no output; encoded, analysis,
    // assist and warnings are left out entirely when absent or empty.
    object->setProperty ("output", output.has_value() ? toVar (*output) : juce::var());
    if (encoded.has_value())
        object->setProperty ("encoded", toVar (*encoded));
    if (analysis.has_value())
        object->setProperty ("analysis", analysis->toVar());
    if (assist.has_value())
        object->setProperty ("assist", assist->toVar());
    if (!warnings.isEmpty())
    {
        juce::Array<juce::var> lines;
        for (const auto& warning : warnings)
            lines.add (warning);
        object->setProperty ("warnings", lines);
    }
    // Timings keep more digits than figures: three decimals for seconds and four for the real-time
    // factor, whose values are often small.
    object->setProperty ("durationSeconds", rounded (durationSeconds, 3));
    object->setProperty ("processingSeconds", rounded (processingSeconds, 3));
    object->setProperty ("realTimeFactor", rounded (realTimeFactor(), 4));
    return juce::var (object.release());
}

} // namespace tarnwell

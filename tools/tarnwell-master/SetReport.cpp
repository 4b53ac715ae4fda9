/*
 * Builds the set's --json document or text table from the files' entries and, in album mode, the
 * album's figures. A file with an error has no figures of its own, only its names and the error.
 */
#include "SetReport.h"

#include <cmath>

namespace tarnwell
{

namespace
{
    /** JSON has no infinity: the loudness of silence is null; figures carry two decimals. */
    juce::var loudness (const std::optional<double>& lufs)
    {
        // A missing or non-finite figure becomes null; others are rounded to two decimals, so
        // -14.236 becomes -14.24.
        if (!lufs.has_value() || !std::isfinite (*lufs))
            return {};
        return std::round (*lufs * 100.0) / 100.0;
    }

    juce::String describeLoudness (const std::optional<double>& lufs)
    {
        // "n/a" when nothing was measured, "-inf LUFS" for silence, and otherwise one decimal.
        if (!lufs.has_value())
            return "n/a";
        return (std::isfinite (*lufs) ? juce::String (*lufs, 1) : juce::String ("-inf")) + " LUFS";
    }

    juce::var fileVar (const SetReport::File& file, bool album)
    {
        // A written file's own report object gets the set's fields added to it, while a failed
        // file starts from an empty object.
        const auto figures =
            file.error.isEmpty() ? file.report.asJsonObject() : juce::var (new juce::DynamicObject());
        auto* object = figures.getDynamicObject();
        object->setProperty ("inputFile", file.input);
        object->setProperty ("outputFile", file.output);
        // error is null for a written file and the message for one that failed.
        object->setProperty ("error", file.error.isEmpty() ? juce::var() : juce::var (file.error));
        if (album)
            object->setProperty ("mixLufs", loudness (file.mixLufs));
        return figures;
    }
} // namespace

juce::String SetReport::toJson() const
{
    juce::Array<juce::var> list;
    for (const auto& file : files)
        list.add (fileVar (file, album.has_value()));

    juce::var albumVar;
    if (album.has_value())
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("target", album->target.describe());
        object->setProperty ("targetLufs", album->target.getLufs());
        object->setProperty ("mixLufs", loudness (album->mixLufs));
        // Counts only files that were written and whose output report says the target was reached;
        // tracks counts all files, failed ones included.
        int reached = 0;
        for (const auto& file : files)
            if (file.error.isEmpty() && file.report.output.has_value() && file.report.output->targetReached)
                ++reached;
        object->setProperty ("tracksReached", reached);
        object->setProperty ("tracks", (int) files.size());
        albumVar = juce::var (object.release());
    }

    auto document = std::make_unique<juce::DynamicObject>();
    document->setProperty ("files", list);
    document->setProperty ("album", albumVar);
    // A trailing newline so the document ends its line on standard output.
    return juce::JSON::toString (juce::var (document.release())) + "\n";
}

juce::String SetReport::toTable() const
{
    juce::String table;
    for (const auto& file : files)
    {
        table << file.input << " -> " << file.output << "\n";
        // A failed file shows only its error, with no figures.
        if (file.error.isNotEmpty())
            table << "failed: " << file.error << "\n";
        else
            table << file.report.toTable();
        if (album.has_value())
            table << juce::String ("Mix loudness").paddedRight (' ', 21) << describeLoudness (file.mixLufs)
                  << "\n";
        table << "\n";
    }
    // The album line comes once, after every file's block.
    if (album.has_value())
        table << "Album: mixes " << describeLoudness (album->mixLufs) << " as one programme, brought to "
              << album->target.describe() << " (" << juce::String (album->target.getLufs(), 1) << " LUFS)\n";
    return table;
}

} // namespace tarnwell

#include "BatchMaster.h"

#include "common/DiagnosticLog.h"
#include "dsp/AudioFileLoader.h"
#include "dsp/AudioFileTypes.h"
#include "dsp/OutputStage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

namespace tarnwell
{

namespace
{
    /** The file the system opens for a path given on the command line: the folder
        part resolved by the system, relative to the working folder, and the name
        kept as it is. Nothing else is read into it: no "~", no variables. */
    juce::Result resolvePath (const juce::String& argument, juce::File& file)
    {
        const auto slash = argument.lastIndexOfChar ('/');
        const auto folderPart = slash < 0    ? juce::String (".")
                                : slash == 0 ? juce::String ("/")
                                             : argument.substring (0, slash);
        const auto name = argument.substring (slash + 1);

        char resolved[PATH_MAX];
        if (realpath (folderPart.toRawUTF8(), resolved) == nullptr)
            return juce::Result::fail (std::strerror (errno));

        const auto folder = juce::String::fromUTF8 (resolved);
        if (!juce::File (folder).isDirectory())
            return juce::Result::fail (std::strerror (ENOTDIR));

        if (name.isEmpty() || name == "." || name == "..")
            file = juce::File (folder).getChildFile (name);
        else
            file = juce::File (folder.trimCharactersAtEnd ("/") + "/" + name);
        return juce::Result::ok();
    }

    struct WrittenAudio
    {
        juce::AudioBuffer<float> audio;
        double sampleRate;
    };

    /** The written file as a listener hears it: after quantisation. */
    std::optional<WrittenAudio> readBack (const juce::File& file, AudioFileFormat format)
    {
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return std::nullopt;

        const auto audioFormat = AudioFileExport::createFormat (format);
        std::unique_ptr<juce::AudioFormatReader> reader (audioFormat->createReaderFor (stream.get(), true));
        if (reader == nullptr)
            return std::nullopt;
        stream.release(); // the reader owns it now

        WrittenAudio written{
            juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples),
            reader->sampleRate};
        if (!reader->read (&written.audio, 0, written.audio.getNumSamples(), 0, true, true))
            return std::nullopt;
        return written;
    }

    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }
} // namespace

BatchMaster::BatchMaster (const CommandLineOptions& opts, ProgressBar& bar)
    : options (opts)
    , console (bar)
{
    if (options.verbose)
        DiagnosticLog::setSink (
            [&bar, pending = std::string()] (const std::string& text, bool endsLine) mutable
            {
                pending += text;
                if (endsLine)
                {
                    bar.writeLine (pending);
                    pending.clear();
                }
            });
    else
        DiagnosticLog::setSink ([] (const std::string&, bool) {});
}

BatchMaster::~BatchMaster()
{
    DiagnosticLog::setSink ({});
}

int BatchMaster::run()
{
    // Read like the application at start-up, which writes the factory file on first use.
    presets.load (PresetLibrary::defaultApplicationDataFolder());

    if (options.listPresets)
        return listPresets();

    const auto parameters = chooseParameters();
    if (!parameters.has_value())
        return fail (usageError, "unknown preset " + quoted (*options.presetName) + " (see --list-presets)");

    for (const auto& step : {&BatchMaster::findInput, &BatchMaster::findOutput})
        if (const auto result = (this->*step)(); result.failed())
            return fail (failure, result.getErrorMessage());

    if (outputIsInput())
        return fail (usageError, "OUTPUT " + quoted (options.outputPath) + " is the same file as INPUT " +
                                     quoted (options.inputPath) + "; the source is never replaced");

    if (const auto result = loadSource(); result.failed())
        return fail (failure, result.getErrorMessage());

    if (const auto result = processSource (*parameters); result.failed())
        return fail (failure, result.getErrorMessage());

    const auto deliverable =
        OutputStage::run (*processor.getProcessedBuffer(), processor.sampleRate.load(), options.output);
    if (deliverable.failed())
        return fail (failure,
                     "cannot write OUTPUT " + quoted (options.outputPath) + ": " + deliverable.error);
    report.output = deliverable.report;

    const auto written =
        AudioFileExport::write (deliverable.audio, deliverable.report.sampleRate, outputFile, options.output);
    if (written.failed())
        return fail (failure,
                     "cannot write OUTPUT " + quoted (options.outputPath) + ": " + written.getErrorMessage());

    if (options.report)
        printReport();

    return success;
}

int BatchMaster::listPresets()
{
    for (int i = 0; i < presets.size(); ++i)
        std::cout << presets.get (i)->name << "\n";
    std::cout.flush();
    return success;
}

std::optional<ParameterValues> BatchMaster::chooseParameters() const
{
    const Preset* chosen = nullptr;

    if (options.presetName.has_value())
    {
        for (int i = 0; i < presets.size() && chosen == nullptr; ++i)
            if (presets.get (i)->name == *options.presetName)
                chosen = presets.get (i);

        if (chosen == nullptr)
            return std::nullopt;
    }
    else
    {
        chosen = presets.get (0);
    }

    // With no presets at all the application keeps the knobs' start-up positions.
    auto values = startupParameterValues;

    // Applied as the application's knobs apply a preset: clamped to their range.
    if (chosen != nullptr)
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = juce::jlimit (0.0f, 1.0f, chosen->values[i]);

    for (const auto& [index, value] : options.settings)
        values[(size_t) index] = value;

    return values;
}

juce::Result BatchMaster::findInput()
{
    const auto problem = [this] (const juce::String& what)
    { return juce::Result::fail ("INPUT " + quoted (options.inputPath) + " " + what); };

    if (const auto resolved = resolvePath (options.inputPath, inputFile); resolved.failed())
        return problem ("cannot be read: " + resolved.getErrorMessage());
    if (const auto usable = AudioFileLoader::checkInput (inputFile); usable.failed())
        return problem (usable.getErrorMessage());

    return juce::Result::ok();
}

juce::Result BatchMaster::findOutput()
{
    const auto problem = [this] (const juce::String& what)
    { return juce::Result::fail ("cannot write OUTPUT " + quoted (options.outputPath) + ": " + what); };

    if (const auto resolved = resolvePath (options.outputPath, outputFile); resolved.failed())
        return problem (resolved.getErrorMessage());
    if (outputFile.isDirectory())
        return problem ("it is a folder");

    // Found out now rather than after a long processing job.
    const juce::TemporaryFile probe (outputFile, juce::TemporaryFile::useHiddenFile);
    if (const auto created = probe.getFile().create(); created.failed())
        return problem (created.getErrorMessage());

    return juce::Result::ok();
}

bool BatchMaster::outputIsInput() const
{
    // The files, not their names: a link or another spelling of the path reaches the same one.
    struct stat input
    {
    };
    struct stat output
    {
    };
    return stat (inputFile.getFullPathName().toRawUTF8(), &input) == 0 &&
           stat (outputFile.getFullPathName().toRawUTF8(), &output) == 0 && input.st_dev == output.st_dev &&
           input.st_ino == output.st_ino;
}

juce::Result BatchMaster::loadSource()
{
    const auto before = processor.getSourceBuffer();
    processor.loadFile (inputFile);
    const auto source = processor.getSourceBuffer();

    // The load job keeps the old (empty) source when no reader accepts the file.
    if (source == before || source->getNumChannels() == 0)
        return juce::Result::fail ("INPUT " + quoted (options.inputPath) + " is not a readable " +
                                   AudioFileTypes::description() + " file");
    if (source->getNumSamples() == 0)
        return juce::Result::fail ("INPUT " + quoted (options.inputPath) + " holds no audio");

    return juce::Result::ok();
}

juce::Result BatchMaster::processSource (const ParameterValues& parameters)
{
    storeMasteringParameters (parameters);
    processor.selectionOnly.store (options.selectionOnly);
    processor.selectionStart.store (options.selectionStart);
    processor.selectionEnd.store (options.selectionEnd);

    console.start (processor.progress);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    processor.process();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    console.stop();

    if (const auto error = processor.getLastJobError(); error.isNotEmpty())
        return juce::Result::fail ("processing failed: " + error);

    report.processingSeconds = elapsedMs / 1000.0;
    report.durationSeconds = processor.numSamples.load() / processor.sampleRate.load();
    return juce::Result::ok();
}

void BatchMaster::printReport()
{
    report.source = LoudnessMeasurement::measure (*processor.getSourceBuffer(), processor.sampleRate.load());
    // The written file at its own rate, as a listener gets it.
    if (const auto written = readBack (outputFile, options.output.format); written.has_value())
        report.result = LoudnessMeasurement::measure (written->audio, written->sampleRate);

    std::cout << (options.json ? report.toJson() : report.toTable());
    std::cout.flush();
}

int BatchMaster::fail (ExitStatus status, const juce::String& message)
{
    console.writeLine ("tarnwell-master: " + message.toStdString());
    return status;
}

} // namespace tarnwell

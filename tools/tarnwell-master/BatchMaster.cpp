#include "BatchMaster.h"

#include "common/DiagnosticLog.h"
#include "dsp/AudioFileLoader.h"
#include "dsp/AudioFileTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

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

    std::unique_ptr<juce::AudioFormat> createFormat (AudioFileFormat format)
    {
        if (format == AudioFileFormat::aiff)
            return std::make_unique<juce::AiffAudioFormat>();
        return std::make_unique<juce::WavAudioFormat>();
    }

    /** The written file as a listener hears it: after quantisation and clipping. */
    std::optional<juce::AudioBuffer<float>> readBack (const juce::File& file, AudioFileFormat format)
    {
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return std::nullopt;

        const auto audioFormat = createFormat (format);
        std::unique_ptr<juce::AudioFormatReader> reader (audioFormat->createReaderFor (stream.get(), true));
        if (reader == nullptr)
            return std::nullopt;
        stream.release(); // the reader owns it now

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        if (!reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
            return std::nullopt;
        return audio;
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
    processor.loadPresets();

    if (options.listPresets)
        return listPresets();

    const auto parameters = chooseParameters();
    if (!parameters.has_value())
        return fail (usageError, "unknown preset " + quoted (*options.presetName) + " (see --list-presets)");

    for (const auto& step : {&BatchMaster::findInput, &BatchMaster::findOutput, &BatchMaster::loadSource})
        if (const auto result = (this->*step)(); result.failed())
            return fail (failure, result.getErrorMessage());

    if (const auto result = processSource (*parameters); result.failed())
        return fail (failure, result.getErrorMessage());

    const auto written = AudioFileExport::write (*processor.getProcessedBuffer(), processor.sampleRate.load(),
                                                 outputFile, options.format, options.bitsPerSample);
    if (written.failed())
        return fail (failure,
                     "cannot write OUTPUT " + quoted (options.outputPath) + ": " + written.getErrorMessage());

    if (options.report)
        printReport();

    return success;
}

int BatchMaster::listPresets()
{
    for (int i = 0; i < processor.presets.size(); ++i)
        std::cout << processor.presets.get (i)->name << "\n";
    std::cout.flush();
    return success;
}

std::optional<ParameterValues> BatchMaster::chooseParameters() const
{
    const Preset* chosen = nullptr;

    if (options.presetName.has_value())
    {
        for (int i = 0; i < processor.presets.size() && chosen == nullptr; ++i)
            if (processor.presets.get (i)->name == *options.presetName)
                chosen = processor.presets.get (i);

        if (chosen == nullptr)
            return std::nullopt;
    }
    else
    {
        chosen = processor.presets.get (0);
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
    report.source = LoudnessMeter::measure (*processor.getSourceBuffer(), processor.sampleRate.load());
    if (const auto written = readBack (outputFile, options.format); written.has_value())
        report.result = LoudnessMeter::measure (*written, processor.sampleRate.load());

    std::cout << (options.json ? report.toJson() : report.toTable());
    std::cout.flush();
}

int BatchMaster::fail (ExitStatus status, const juce::String& message)
{
    console.writeLine ("tarnwell-master: " + message.toStdString());
    return status;
}

} // namespace tarnwell

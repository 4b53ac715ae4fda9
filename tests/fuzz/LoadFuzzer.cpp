// Feeds arbitrary bytes, saved under one audio extension, to the load job: a
// load that reads the file ends in Loaded with a complete new source; one that
// cannot read it changes nothing, so a fresh processor is Empty again.
#include "common/DiagnosticLog.h"
#include "engine/Processor.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
juce::File scratchFile()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("tarnwell-fuzz-" + juce::String ((int) getpid()))
                                 .withFileExtension (TARNWELL_FUZZ_EXTENSION);
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const int quiet = []
    {
        tarnwell::DiagnosticLog::setSink ([] (const std::string&, bool) {});
        return 0;
    }();
    juce::ignoreUnused (quiet);

    const auto file = scratchFile();
    file.replaceWithData (data, size);

    tarnwell::Processor processor;
    processor.loadFile (file);

    const auto source = processor.getSourceBuffer();
    const auto expected =
        processor.lastLoadSucceeded() ? tarnwell::ProcessorState::Loaded : tarnwell::ProcessorState::Empty;
    if (processor.state.load() != expected || source->getNumChannels() != processor.numChannels.load() ||
        source->getNumSamples() != processor.numSamples.load())
        std::abort();

    file.deleteFile();
    return 0;
}

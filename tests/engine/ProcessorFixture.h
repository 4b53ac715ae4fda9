#pragma once

#include "common/MasteringParameters.h"
#include "engine/Processor.h"
#include "support/DiagnosticCapture.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnwell::test
{

/** A processor with a track loaded from a generated file, the knobs at their
    startup positions but QUALITY low (short jobs), and the diagnostic lines
    captured. The knobs are put back at the end. */
struct ProcessorFixture
{
    ProcessorFixture()
    {
        auto positions = startupParameterValues;
        positions[ParameterIndex::quality] = 0.0f;
        storeMasteringParameters (positions);
    }

    ~ProcessorFixture() { storeMasteringParameters (startupParameterValues); }

    bool waitUntilIdle (ProcessorState wanted)
    {
        return waitFor ([&] { return processor.state.load() == wanted && !processor.isBusy(); },
                        std::chrono::seconds (120));
    }

    void load (const juce::File& file)
    {
        processor.setPathToLoad (file.getFullPathName());
        ASSERT_TRUE (processor.startLoad());
        ASSERT_TRUE (waitUntilIdle (ProcessorState::Loaded));
    }

    juce::File writeFile (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto file = home.file (name);
        writeAudioFile (file, audio, rate);
        return file;
    }

    void loadSignal (double seconds, double rate = 44100.0, juce::uint32 seed = 1)
    {
        load (writeFile ("source" + juce::String (seed) + ".wav",
                         makeTestSignal (2, (int) (seconds * rate), rate, 0.8f, seed), rate));
    }

    void process()
    {
        ASSERT_TRUE (processor.startProcessing());
        ASSERT_TRUE (waitUntilIdle (ProcessorState::Processed));
    }

    /** Processes the selection from start to end, given as fractions of the track. */
    void processSelection (double start, double end)
    {
        processor.selectionOnly = true;
        processor.selectionStart = start;
        processor.selectionEnd = end;
        process();
    }

    /** Loads file as the reference and waits until it is read. */
    void loadReference (const juce::File& file)
    {
        processor.loadReference (file);
        processor.waitForReference();
    }

    const DiagnosticCapture quiet;
    TemporaryFolder home;
    Processor processor;
};

} // namespace tarnwell::test

#pragma once

#include "engine/Processor.h"
#include "scenes/MainScene.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace tarnwell
{

/** Opens a file named on the command line or handed over by a later start in the
    main scene, exactly as a drop would. While a job runs the file waits, and is
    opened when the job has ended; of several waiting files the latest wins, as it
    is the one the user asked for last. Message thread only. */
class PendingFileOpener final : private juce::Timer
{
public:
    PendingFileOpener (Processor& processor, MainScene& scene);
    ~PendingFileOpener() override;

    /** Opens file now when no job runs, otherwise as soon as the scene has seen it end. */
    void open (const juce::File& file);

    bool hasWaitingFile() const { return waiting.has_value(); }

private:
    void timerCallback() override;
    void openIfIdle();

    Processor& processor;
    MainScene& scene;
    std::optional<juce::File> waiting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingFileOpener)
};

} // namespace tarnwell

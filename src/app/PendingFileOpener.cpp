#include "app/PendingFileOpener.h"

namespace tarnwell
{

namespace
{
    constexpr int pollIntervalMs = 50;
}

PendingFileOpener::PendingFileOpener (Processor& processorToWatch, MainScene& sceneToOpenIn)
    : processor (processorToWatch)
    , scene (sceneToOpenIn)
{
}

PendingFileOpener::~PendingFileOpener()
{
    stopTimer();
}

void PendingFileOpener::open (const juce::File& file)
{
    waiting = file;
    openIfIdle();
    if (waiting.has_value())
        startTimer (pollIntervalMs);
}

void PendingFileOpener::timerCallback()
{
    openIfIdle();
    if (!waiting.has_value())
        stopTimer();
}

void PendingFileOpener::openIfIdle()
{
    // The processing screen goes when the scene has seen the job end; a load started
    // before that would leave the screen up.
    if (processor.isBusy() || scene.getProcessingScene().isVisible())
        return;

    const auto file = *waiting;
    waiting.reset();
    scene.openFile (file);
}

} // namespace tarnwell

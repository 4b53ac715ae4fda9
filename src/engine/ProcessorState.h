#pragma once

namespace tarnwell
{

/** Where the processor's jobs stand; a failed or cancelled load still ends Loaded. */
enum class ProcessorState : int
{
    Empty = 0,
    Loading = 1,
    Loaded = 2,
    Processing = 3,
    Processed = 4
};

} // namespace tarnwell

#pragma once

namespace tarnwell
{

/** The range that playback loops in, as fractions 0..1 of the buffer. */
struct LoopRange
{
    bool enabled = false;
    double start = 0.0;
    double end = 0.0;
};

} // namespace tarnwell

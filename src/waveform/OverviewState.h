#pragma once

namespace tarnwell
{

/** Progress of a waveform view's picture. */
enum class OverviewState : int
{
    Blank = 0,
    Drawing = 2,
    Shown = 3,
    Drawn = 4
};

} // namespace tarnwell

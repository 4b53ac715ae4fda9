#pragma once

namespace tarnwell
{

/** Whether the player is producing sound. */
enum class PlayState : int
{
    Stopped = 0,
    Playing = 1,
    Paused = 2
};

} // namespace tarnwell
